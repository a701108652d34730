// A command line from one string of words, for the option parsers.
#pragma once

#include <sstream>
#include <string>
#include <vector>

struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;

    explicit Args(const std::string& line) {
        words.push_back("command");
        std::istringstream in(line);
        for (std::string word; in >> word;) words.push_back(word);
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char** data() { return argv.data(); }
};
