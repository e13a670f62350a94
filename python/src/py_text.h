// py_text.h: Python str objects from the UTF-8 texts the core hands out.
#pragma once

#include <Python.h>

#include <string_view>

namespace fcpy {

// A new reference, or null with a Python error set. ASCII (nearly every value) is copied
// straight into the new object; anything else goes through the UTF-8 decoder.
PyObject *newText(std::string_view utf8);

} // namespace fcpy
