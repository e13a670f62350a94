// reader.cpp: the buffered reader over the host's input object.
#include "reader.h"

static InputObject *Input(const ProcBlock *proc) { return proc->reader.stream->input; }

int16_t FillBuffer(ProcBlock *proc) {
    // Offsets are 32-bit; wrap rather than overflow when a host position was set near the top.
    proc->reader.bufPos =
        static_cast<int32_t>(static_cast<uint32_t>(proc->reader.bufPos) + static_cast<uint32_t>(proc->reader.filled));
    InputObject *input = Input(proc);

    // A read after a failed seek would deliver bytes from wherever the input stood, so a failed
    // seek ends the input here just as a read of zero bytes does.
    if (input->seek(input, 0, proc->reader.bufPos) != 0) {
        proc->reader.filled = 0;
        proc->reader.remaining = -1;
        return kEndOfInput;
    }

    uint32_t count = 0;
    int32_t delivered = 0;
    if (input->read(input, proc->reader.buffer, proc->reader.readSize, &count) == 0) {
        delivered = static_cast<int32_t>(count & 0xFFFFu);
        // A host that reports more than it was asked for cannot have written past the buffer
        // on our behalf; take only what was asked for.
        if (delivered > proc->reader.readSize) delivered = proc->reader.readSize;
    }
    proc->reader.filled = static_cast<int16_t>(delivered);
    if (delivered == 0) {
        proc->reader.remaining = -1;
        return kEndOfInput;
    }
    proc->reader.remaining = static_cast<int16_t>(delivered - 1);
    proc->reader.cursor = proc->reader.buffer + 1;
    return proc->reader.buffer[0];
}

int16_t GetInputByte(ProcBlock *proc) {
    proc->reader.remaining = static_cast<int16_t>(proc->reader.remaining - 1);
    if (proc->reader.remaining < 0) return FillBuffer(proc);
    return *proc->reader.cursor++;
}

void SkipInputByte(ProcBlock *proc) { GetInputByte(proc); }

int16_t GetInputWord(ProcBlock *proc) {
    int low = GetInputByte(proc) & 0xFF;
    int high = GetInputByte(proc) & 0xFF;
    return static_cast<int16_t>(high * 256 + low);
}

int16_t SeekInput(ProcBlock *proc, int32_t offset) {
    int64_t inBuffer = static_cast<int64_t>(offset) - proc->reader.bufPos;
    if (inBuffer >= 0 && inBuffer < proc->reader.filled) {
        proc->reader.remaining = static_cast<int16_t>(proc->reader.filled - inBuffer);
        proc->reader.cursor = proc->reader.buffer + inBuffer;
        return 0;
    }
    proc->reader.bufPos = offset;
    proc->reader.filled = 0;
    proc->reader.remaining = 0;
    InputObject *input = Input(proc);
    return input->seek(input, 0, offset) == 0 ? 0 : kSeekFailed;
}
