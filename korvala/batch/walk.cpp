// Walking the inputs in a fixed order, whatever order the file system lists them in.

#include "walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "batch.h"

namespace fs = std::filesystem;

namespace korvala {
namespace {

// Merges the inputs into one sorted stream: the constructor gives each argument a Source and loads
// its head, then next() takes the smallest head by relative path and has advance() refill that
// source. advance() goes depth first over a stack of sorted listings. OutputClaims depends on the
// resulting order to drop old claims, while in_shard needs nothing but the relative path.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

InputFile make_input(const fs::path& path, std::string relative, const std::string& ext) {
    fs::path out = relative;
    out.replace_extension(ext);
    return {path, std::move(relative), out.generic_string(), {}, {}};
}

struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool is_midi_name(const fs::path& p) {
    const std::string ext = lower(p.extension().string());
    return ext == ".mid" || ext == ".midi" || ext == ".smf" || ext == ".kar";
}

Walk::Walk(const std::vector<fs::path>& inputs, std::string extension)
    : extension_(std::move(extension)) {
    for (const fs::path& input : inputs) {
        std::error_code ec;
        // Follows links, so a link to a folder is walked when it is itself an argument, unlike one
        // met inside a folder.
        const fs::file_status st = fs::status(input, ec);
        Source s;
        if (fs::is_directory(st)) {
            std::string error;
            if (std::optional<Level> top = open_level(input, "", error))
                s.levels.push_back(std::move(*top));
            else
                s.single = InputFile{input, "", "", {}, error};
        } else if (fs::exists(st)) {
            // Named directly, so taken whatever its extension.
            s.single = make_input(input, input.filename().string(), extension_);
        } else {
            throw UsageError(input.string() + ": no such file or folder");
        }
        sources_.push_back(std::move(s));
    }
    for (Source& s : sources_) advance(s);
}

// Links to folders are not followed, as a link back up would never end.
std::optional<Walk::Level> Walk::open_level(const fs::path& dir, std::string prefix,
                                            std::string& error) const {
    std::unique_ptr<DIR, CloseDir> d(opendir(dir.c_str()));
    if (!d) {
        error = "cannot read folder " + dir.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    Level level{dir, std::move(prefix), {}, 0};
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end,
        // so it must be zero before each call.
        errno = 0;
        const dirent* e = readdir(d.get());
        if (!e && errno != 0) {
            error = "cannot read folder " + dir.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (!e) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        // Some file systems report no type. lstat rather than stat keeps a link to a folder from
        // counting as a folder.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat((dir / name).c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR)
            level.entries.push_back({name + "/", true});
        else if (is_midi_name(name))
            level.entries.push_back({name, false});
    }
    // With the slash in its key, folder "a" sorts after "a.mid" ('.' is 0x2E, '/' is 0x2F), where
    // "a/x.mid" belongs; next() needs each source's heads in this order.
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return level;
}

void Walk::advance(Source& s) {
    s.head.reset();
    if (s.single) {
        s.head = std::move(s.single);
        s.single.reset();
        return;
    }
    while (!s.levels.empty()) {
        Level& top = s.levels.back();
        if (top.at == top.entries.size()) {
            s.levels.pop_back();
            continue;
        }
        // A copy, and at moves on first: the parent resumes at the following entry once a
        // subfolder is finished or proves unreadable.
        const Entry e = top.entries[top.at++];
        if (e.folder) {
            const fs::path dir = top.dir / e.key.substr(0, e.key.size() - 1);
            std::string error;
            std::optional<Level> sub = open_level(dir, top.prefix + e.key, error);
            if (!sub) {
                s.head = InputFile{dir, top.prefix + e.key, "", {}, error};
                return;
            }
            // May reallocate levels and leave top dangling, so the loop must take back() afresh.
            s.levels.push_back(std::move(*sub));
            continue;
        }
        s.head = make_input(top.dir / e.key, top.prefix + e.key, extension_);
        return;
    }
}

std::optional<InputFile> Walk::next() {
    Source* first = nullptr;
    for (Source& s : sources_)  // ties go to the earlier argument
        if (s.head && (!first || s.head->relative < first->head->relative)) first = &s;
    if (!first) return std::nullopt;
    std::optional<InputFile> f = std::move(first->head);
    advance(*first);
    return f;
}

// With ".txt" outputs, "a.kar" claims stem "a" and "a.l.mid" adds "a.l"; "a.mid" then drops "a.l",
// matches "a" and gets the path of "a.kar". The pointer leads into open_, so use it before the
// next call.
const std::string* OutputClaims::claim(const InputFile& f) {
    // A claim whose stem is no prefix of this path is behind the walk for good.
    while (!open_.empty() && !f.relative.starts_with(open_.back().stem)) open_.pop_back();
    const std::string stem = f.output.substr(0, f.output.size() - extension_size_);
    // A new stem can be shorter than an open one: after "a.mid.kar" claims "a.mid", "a.midi"
    // brings "a", which must go in front to keep the nesting.
    auto at = open_.begin();
    for (; at != open_.end() && at->stem.size() <= stem.size(); ++at)
        if (at->stem == stem) return &at->first;
    open_.insert(at, {stem, f.path.generic_string()});
    return nullptr;
}

uint64_t fnv1a64(std::string_view bytes) {
    uint64_t h = 14695981039346656037ULL;
    // Unsigned, so a byte above 0x7F is not sign-extended into the upper bits of the hash.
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
