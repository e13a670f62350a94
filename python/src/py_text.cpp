// py_text.cpp: str objects without the UTF-8 decoder for ASCII texts.
#include "py_text.h"

#include "database.h"

#include <cstring>

namespace fcpy {

PyObject *newText(std::string_view utf8) {
    if (fcdb::isAscii(utf8)) {
        PyObject *o = PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127);
        if (o && !utf8.empty()) std::memcpy(PyUnicode_DATA(o), utf8.data(), utf8.size());
        return o;
    }
    // The core's texts are valid UTF-8; surrogateescape only keeps this from ever failing.
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogateescape");
}

} // namespace fcpy
