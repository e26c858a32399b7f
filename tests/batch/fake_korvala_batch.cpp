// `PROG batch IN... -o DIR [--format txt|json] [--delay-ms N] [batch options]`:
// the batch engine over the fake conversion, for the tests that need a process
// to kill or to run through GNU parallel, and for the benchmark.

#include <iostream>
#include <string>
#include <vector>

#include "batch.h"
#include "fake_conversion.h"

namespace {

int run(std::vector<std::string> args) {
    if (args.empty() || args[0] != "batch")
        throw korvala::UsageError("usage: PROG batch IN... -o DIR");
    args.erase(args.begin());
    korvala::BatchOptions options = korvala::take_batch_options(args);
    std::string format = "txt";
    int delay_ms = 0;
    bool only_files = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!only_files && (a == "--format" || a == "--delay-ms")) {
            if (i + 1 == args.size()) throw korvala::UsageError(a + ": needs a value");
            if (a == "--format")
                format = args[++i];
            else
                delay_ms = std::stoi(args[++i]);
        } else if (!only_files && a == "--") {
            only_files = true;
        } else if (!only_files && a.starts_with("-")) {
            throw korvala::UsageError(a + ": unknown option");
        } else {
            options.inputs.emplace_back(a);
        }
    }
    return korvala::run_batch(options, fake::conversion(format, delay_ms), std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run({argv + 1, argv + argc});
    } catch (const korvala::UsageError& e) {
        std::cerr << "fake_korvala_batch: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "fake_korvala_batch: " << e.what() << "\n";
        return 1;
    }
}
