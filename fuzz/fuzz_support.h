#pragma once

#include "metadata/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the fuzz targets share: the table the drivers look targets up in, one-time process set-up,
// a scratch folder for parsers that only read files, and the rule for which exceptions are an
// ordinary answer to bad input.

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Every target, in the order fuzz/CMakeLists.txt lists them.
const std::vector<FuzzTarget>& fuzz_targets();

// Creates the Qt application object and the scratch folder, once per process. Every target calls
// it first, so a driver needs to know nothing about the libraries behind the targets.
void fuzz_init();

// The input as an owned byte array (always terminated, as every QByteArray the parsers get is).
QByteArray fuzz_bytes(const uint8_t* data, size_t size);

// Writes the input to `name` in this process's scratch folder and returns the file's path. The
// same name is overwritten by the next input.
QString fuzz_file(const QString& name, QByteArrayView bytes);

// A fresh, empty folder of that name in the scratch folder.
QString fuzz_fresh_dir(const QString& name);

// Runs f, taking soravel::Error as the parser's ordinary refusal of a bad input. Any other
// exception is a broken promise: the callers only expect soravel::Error, so it escapes and the
// driver reports it as a crash.
template <class F> void fuzz_expect_errors(F&& f)
{
    try {
        f();
    } catch (const soravel::Error&) {
    }
}
