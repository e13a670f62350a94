// so_calls.h: how the filter calls the host's SO routines. Every call passes the filter's
// arguments followed by the two host values from VwSetUser. A slot the host never filled holds
// EmptyRoutine, which takes no action, so the call is simply not made.
#pragma once

#include "proc_block.h"

inline VwRoutine SoSlot(const ProcBlock *proc, int id) { return proc->so.routines[id - 1]; }

inline bool SoInstalled(const ProcBlock *proc, int id) {
    VwRoutine routine = SoSlot(proc, id);
    return routine != nullptr && routine != EmptyRoutine;
}

// With no break routine installed the read loop has no answer to test; stopping is the one
// answer that cannot leave a host waiting for ever.
inline int16_t SoCallBreak(const ProcBlock *proc, int32_t kind, int32_t position) {
    if (!SoInstalled(proc, SO_BREAK)) return SO_BREAK_STOP;
    return reinterpret_cast<SoBreak>(SoSlot(proc, SO_BREAK))(kind, position, proc->so.user1, proc->so.user2);
}

inline void SoCallText(const ProcBlock *proc, int id, const char *text, int32_t length, int32_t more) {
    if (SoInstalled(proc, id))
        reinterpret_cast<SoText>(SoSlot(proc, id))(text, length, more, proc->so.user1, proc->so.user2);
}

inline void SoCallMark(const ProcBlock *proc, int id) {
    if (SoInstalled(proc, id)) reinterpret_cast<SoMark>(SoSlot(proc, id))(proc->so.user1, proc->so.user2);
}

inline void SoCallFieldDef(const ProcBlock *proc, const FieldDefRecord *record) {
    if (SoInstalled(proc, SO_FIELD_DEF))
        reinterpret_cast<SoFieldDef>(SoSlot(proc, SO_FIELD_DEF))(record, proc->so.user1, proc->so.user2);
}

inline void SoCall18(const ProcBlock *proc, int32_t a, int32_t b, int32_t c) {
    if (SoInstalled(proc, SO_SECTION_KIND))
        reinterpret_cast<So18>(SoSlot(proc, SO_SECTION_KIND))(a, b, c, proc->so.user1, proc->so.user2);
}

inline void SoCall99(const ProcBlock *proc, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (SoInstalled(proc, SO_SECTION_DATES))
        reinterpret_cast<So99>(SoSlot(proc, SO_SECTION_DATES))(a, b, c, d, proc->so.user1, proc->so.user2);
}
