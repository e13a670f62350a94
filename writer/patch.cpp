// Byte patching helpers tests use to damage a written file on purpose.
#include <stdexcept>
#include <string>

#include "fcwriter.h"

namespace fcw {

void PutWordLE(Bytes &file, size_t offset, uint16_t value) {
    if (offset > file.size() || file.size() - offset < 2)
        throw std::out_of_range("word at offset " + std::to_string(offset) + " lies outside the file");
    file[offset] = static_cast<uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutByte(Bytes &file, size_t offset, uint8_t value) {
    if (offset >= file.size())
        throw std::out_of_range("byte at offset " + std::to_string(offset) + " lies outside the file");
    file[offset] = value;
}

} // namespace fcw
