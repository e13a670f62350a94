// reader.h: the buffered reader every byte of the file comes through. Each refill asks the host
// for readSize bytes, chosen by the phase, so that scans touching only the first bytes of each
// block do not transfer whole buffers.
#pragma once

#include "../interface/proc_block.h"

// Refills buffer at bufPos + filled; returns its first byte, or -1 at the end of input.
int16_t FillBuffer(ProcBlock *proc);
// Next byte (0 to 255), or -1 at the end of input.
int16_t GetInputByte(ProcBlock *proc);
void SkipInputByte(ProcBlock *proc);
// Little-endian word of two bytes, each cut to eight bits; -1 when read wholly past the end.
int16_t GetInputWord(ProcBlock *proc);
// Moves to offset, inside the buffer when it can; 0, or -1 when the host seek fails.
int16_t SeekInput(ProcBlock *proc, int32_t offset);
