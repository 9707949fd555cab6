// Names a parameterised test case after its description, so a failure says which case it was.
#ifndef QUORVANE_TESTS_CASE_NAME_H
#define QUORVANE_TESTS_CASE_NAME_H

#include <cctype>
#include <string>

// The description's words joined, each with a capital: "a stray SE" gives "AStraySE".
inline std::string case_name(const char* what) {
    std::string name;
    bool start = true;
    for (const char* c = what; *c; ++c) {
        bool letter = std::isalnum((unsigned char)*c) != 0;
        if (letter) name += start ? char(std::toupper((unsigned char)*c)) : *c;
        start = !letter;
    }
    return name;
}

#endif
