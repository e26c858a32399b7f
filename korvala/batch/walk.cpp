// Walking the inputs in a fixed order, whatever order the file system lists them in.

#include "walk.h"

#include <algorithm>
#include <cctype>

#include "batch.h"

namespace fs = std::filesystem;

namespace korvala {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

InputFile make_input(const fs::path& path, const fs::path& relative, const std::string& ext) {
    fs::path out = relative;
    out.replace_extension(ext);
    return {path, relative.generic_string(), out.generic_string()};
}

void walk_folder(const fs::path& root, const std::string& ext, std::vector<InputFile>& found) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Follows links to files, not to folders: a link back up would never end.
        if (!is_midi_name(it->path()) || !it->is_regular_file(ec)) continue;
        found.push_back(make_input(it->path(), it->path().lexically_relative(root), ext));
    }
    if (ec) throw std::runtime_error("cannot read folder " + root.string() + ": " + ec.message());
}

}  // namespace

bool is_midi_name(const fs::path& p) {
    const std::string ext = lower(p.extension().string());
    return ext == ".mid" || ext == ".midi" || ext == ".smf" || ext == ".kar";
}

std::vector<InputFile> find_inputs(const std::vector<fs::path>& inputs, const std::string& ext) {
    std::vector<std::pair<size_t, InputFile>> found;  // argument index, file
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::error_code ec;
        const fs::file_status st = fs::status(inputs[i], ec);
        std::vector<InputFile> files;
        if (fs::is_directory(st)) {
            walk_folder(inputs[i], ext, files);
        } else if (fs::exists(st)) {
            // Named directly, so taken whatever its extension.
            files.push_back(make_input(inputs[i], inputs[i].filename(), ext));
        } else {
            throw UsageError(inputs[i].string() + ": no such file or folder");
        }
        for (InputFile& f : files) found.emplace_back(i, std::move(f));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.relative, a.first) < std::tie(b.second.relative, b.first);
    });
    std::vector<InputFile> sorted;
    sorted.reserve(found.size());
    for (auto& [index, f] : found) sorted.push_back(std::move(f));
    return sorted;
}

uint64_t fnv1a64(std::string_view bytes) {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

bool in_shard(const InputFile& f, std::pair<int, int> shard) {
    return fnv1a64(f.relative) % uint64_t(shard.second) == uint64_t(shard.first - 1);
}

}  // namespace korvala
