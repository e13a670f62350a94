// recover_flags.h: --recover and --partial of the commands that read one database (export,
// show, info, schema): a file the plug-in refuses (damaged, truncated, its header destroyed) is
// read as `fcdb recover` recovers it, through the same engine, instead of being refused.
#pragma once

#include "context/context.h"
#include "open/open.h"

#include <CLI/CLI.hpp>

namespace fcdb {

struct RecoverFlags {
    bool recover = false;
    bool partial = false;

    void add(CLI::App *cmd) {
        CLI::Option *recoverFlag =
            cmd->add_flag("--recover", recover,
                          "Read a file the plug-in refuses (damaged, truncated, its header destroyed) as fcdb recover "
                          "recovers it: its intact records, with what recovery says of it as a warning");
        cmd->add_flag("--partial", partial,
                      "With --recover: also the records of which only some values are readable, the others empty")
            ->needs(recoverFlag);
    }

    // As convert --recover: an undamaged file is read as ever, a refused one recovered.
    void apply(OpenRequest &request) const {
        request.recovery = recover ? Recovery::OnRefusal : Recovery::Off;
        request.partial = partial;
    }

    // What recovery said of a file it read: "FILE: recovered 49 of 50 records; block 17 ...".
    static void tell(AppContext &ctx, const OpenedDatabase &db) {
        if (db.recovery) ctx.warn(db.name() + ": " + db.recovery->summary());
    }
};

} // namespace fcdb
