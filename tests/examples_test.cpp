// The examples of the README and of the manual page, run as a reader would paste them into a
// shell, with the built xcross first in PATH: each must print what the page shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Example {
    std::string command;
    std::string output;
};

// The examples of the blocks between the lines `open` and `close`: a line "$ command", then the
// lines it prints. `unescape` turns a line of the page into the text a reader sees.
std::vector<Example> examplesIn(const std::string& path, const std::string& open,
                                const std::string& close, std::string (*unescape)(std::string)) {
    std::ifstream page(path);
    std::vector<Example> examples;
    bool inBlock = false;
    for (std::string line; std::getline(page, line);) {
        if (!inBlock || line == close) {
            inBlock = line == open;
            continue;
        }
        line = unescape(line);
        if (line.rfind("$ ", 0) == 0) {
            examples.push_back({line.substr(2), ""});
        } else if (!examples.empty()) {
            examples.back().output += line + '\n';
        }
    }
    return examples;
}

std::string asMarkdown(std::string line) { return line; }

std::string asRoff(std::string line) {
    std::string text;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
            const char escaped = line[++at];
            if (escaped == '-' || escaped == 'e') text += escaped == '-' ? '-' : '\\';
            // \& is a zero-width mark: nothing to see
        } else {
            text += line[at];
        }
    }
    return text;
}

std::string outputOf(const std::string& command) {
    std::string output;
    FILE* shell = popen(command.c_str(), "r");
    if (!shell) return "(no shell)";
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, shell)) > 0;) {
        output.append(chunk, got);
    }
    pclose(shell);
    return output;
}

TEST(Examples, PrintWhatTheirPagesShow) {
    const std::string path = std::string(XCROSS_DIR) + ":" + std::getenv("PATH");
    ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
    const struct {
        const char* page;
        std::vector<Example> examples;
    } pages[] = {
        {"README.md", examplesIn(XCROSS_SOURCE_DIR "/README.md", "```console", "```", asMarkdown)},
        {"xcross.1", examplesIn(XCROSS_SOURCE_DIR "/man/xcross.1.in", ".EX", ".EE", asRoff)},
    };
    for (const auto& page : pages) {
        EXPECT_GE(page.examples.size(), 2u) << page.page << " shows too few examples";
        for (const auto& example : page.examples) {
            EXPECT_EQ(outputOf(example.command), example.output)
                << page.page << ": $ " << example.command;
        }
    }
}

}  // namespace
