// The manual pages against what the programs say of themselves: every option
// a page describes is one the program's help lists, with the same value
// name, and every option the help lists has its entry in the page.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using OptionValues =
    std::map<std::string, std::string>;  // option name, its value's name ("" for none)

// A request line of the man macros as it reads: the alternating macros join
// their arguments, .B puts spaces between them; fonts dropped, \- a dash.
std::string rendered(const std::string& line) {
    std::istringstream in(line);
    std::string macro;
    in >> macro;
    std::vector<std::string> args;
    for (char c; in >> std::ws && in.get(c);) {
        std::string arg;
        if (c == '"') {
            std::getline(in, arg, '"');
        } else {
            in.unget();
            in >> arg;
        }
        args.push_back(arg);
    }
    std::string text;
    for (const std::string& a : args) {
        if (macro == ".B" && !text.empty()) text += ' ';
        text += a;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\f") == 0) {
            ++i;
            if (i + 1 < text.size()) ++i;  // the font letter
        } else if (text.compare(i, 2, "\\-") == 0) {
            out += '-';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "-o, --output=OUT", "--prefer-open, --avoid-open", "-n file": the value
// named once stands for every name of the entry.
void add_entry(const std::string& entry, OptionValues& into) {
    std::vector<std::string> names;
    std::string value;
    std::istringstream parts(entry);
    for (std::string part; std::getline(parts >> std::ws, part, ',');) {
        const std::size_t end = part.find_first_of("= ");
        names.push_back(part.substr(0, end));
        if (end != std::string::npos) value = part.substr(end + 1);
    }
    for (const std::string& name : names) into[name] = value;
}

struct Page {
    OptionValues options;                         // the entries of OPTIONS and its subsections
    std::map<std::string, std::string> sections;  // heading, its text as it reads
};

Page read_page(const std::string& path) {
    Page page;
    std::istringstream lines(read_file(path));
    std::string section;
    bool entry_follows = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".SH ")) {
            section = line.substr(4);
            continue;
        }
        const bool request = line.starts_with(".");
        const std::string text = request ? rendered(line) : rendered(". " + line);
        page.sections[section] += text + "\n";
        if (line == ".TP") {
            entry_follows = true;
            continue;
        }
        if (entry_follows && section == "OPTIONS" && text.starts_with("-"))
            add_entry(text, page.options);
        entry_follows = false;
    }
    return page;
}

// korvala's help: "  -o,--output OUT    write to OUT ...".
OptionValues help_options(const std::string& help) {
    OptionValues options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) continue;
        std::string column = line.substr(2, line.find("  ", 2) - 2);
        const std::size_t space = column.find(' ');
        const std::string value = space == std::string::npos ? "" : column.substr(space + 1);
        std::istringstream names(column.substr(0, space));
        for (std::string name; std::getline(names, name, ',');) options[name] = value;
    }
    return options;
}

// tabcli's usage: "-n <file> redirect output to <file>"; the value's name is
// its own, so only whether one is taken is compared.
OptionValues usage_options(const std::string& usage) {
    OptionValues options;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line[0] == '-' && std::isalpha(static_cast<unsigned char>(line[1])))
            options[line.substr(0, 2)] = line.compare(3, 1, "<") == 0 ? "value" : "";
    return options;
}

// Each option on one side and not the other, or with another value name.
void expect_same_options(const OptionValues& page, const OptionValues& help) {
    for (const auto& [name, value] : page) {
        auto it = help.find(name);
        if (it == help.end())
            ADD_FAILURE() << name << ": on the page, not in the help";
        else
            EXPECT_EQ(value, it->second)
                << name << ": the value's name on the page, and in the help";
    }
    for (const auto& [name, value] : help)
        if (!page.count(name)) ADD_FAILURE() << name << ": in the help, not on the page";
}

OptionValues taking_any_value(OptionValues o) {
    for (auto& [name, value] : o)
        if (!value.empty()) value = "value";
    return o;
}

const std::string kScratch = SCRATCH_ROOT;

TEST(ManPages, KorvalaDescribesEveryOptionOfItsHelp) {
    ScratchDir dir(kScratch + "/man-korvala");  // ctest runs the two side by side
    const Page page = read_page(MAN_DIR "/korvala/korvala.1");
    const auto help = run_program(KORVALA, {"--help"}, "", dir);
    ASSERT_EQ(help.status, 0);
    const OptionValues listed = help_options(help.out);
    ASSERT_FALSE(listed.empty());
    expect_same_options(page.options, listed);

    // The batch's own options are named in its section of the page.
    const auto batch = run_program(KORVALA, {"batch", "--help"}, "", dir);
    ASSERT_EQ(batch.status, 0);
    const std::string& batch_section = page.sections.at("BATCH");
    for (const auto& [name, value] : help_options(batch.out)) {
        if (listed.count(name) && name != "-o") continue;
        EXPECT_NE(batch_section.find(name), std::string::npos)
            << name << " is not in the BATCH section";
    }

    // Each tuning name the help lists is named on the page too.
    std::istringstream lines(help.out);
    bool tunings = false;
    const std::string& options = page.sections.at("OPTIONS");
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Tunings")) {
            tunings = true;
        } else if (line.empty()) {
            tunings = false;
        } else if (tunings) {
            EXPECT_NE(options.find(line.substr(2, line.find("  ", 2) - 2)), std::string::npos)
                << line;
        }
    }
}

TEST(ManPages, TabcliDescribesEveryOptionOfItsUsage) {
    ScratchDir dir(kScratch + "/man-tabcli");
    const Page page = read_page(MAN_DIR "/cli/tabcli.1");
    // tabcli prints its usage, with one pause for return, when given no file.
    const auto usage = run_program(TABCLI, {}, "\n", dir);
    const OptionValues listed = usage_options(usage.out + usage.err);
    ASSERT_FALSE(listed.empty()) << usage.out << usage.err;
    expect_same_options(taking_any_value(page.options), listed);
}

}  // namespace
