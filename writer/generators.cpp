// Generators for the bundled example database and for large regular databases.
#include "generators.h"

#include "fcformat.h"

#include <array>
#include <stdexcept>
#include <string>

namespace fcw {

namespace {

// The name goes out as name-marked pairs, the colon, space and underscores as plain layout text.
// FormField("Zip", 8) gives 3 * 2 + 2 + 8 = 16 bytes. blanks must not be negative, since the cast
// would turn it into a huge count.
Bytes FormField(std::string_view name, int blanks) {
    return Cat({Name(name), Plain(": "), Plain(std::string(static_cast<size_t>(blanks), '_'))});
}

// Bytes pass through unchanged, so '\r' stays a line break and the text must keep below 0x80. An
// empty string gives an empty item, not a missing one.
Bytes Value(const std::string &text) { return Plain(text); }

// Field names and their column widths for the contact list.
struct ContactField {
    const char *name;
    // Used twice by ContactList: as the number of underscores after the name and as the number in
    // the "W" column-spec item.
    int width;
};
// The order here must match the order in which ContactList pushes each record's values, because
// nothing but position ties a value to its field.
constexpr std::array<ContactField, 12> kContactFields = {{
    {"First Name", 12},
    {"Last Name", 14},
    {"Company", 24},
    {"Street", 26},
    {"City", 16},
    {"State", 6},
    {"Zip", 8},
    {"Phone", 14},
    {"Email", 28},
    {"Notes", 40},
    {"History", 60},
    {"Keywords", 30},
}};

// Holds no history text: that field's value comes from History(). Entries are initialised by
// position, so members can't be reordered without reordering the table.
struct Contact {
    const char *first, *last, *company, *street, *city, *state, *zip, *phone, *email;
    const char *notes;    // '\r' separates lines
    const char *keywords; // may hold "-\r" line breaks
};

constexpr std::array<Contact, 12> kContacts = {{
    {"Marion", "Quillfeather", "Bramblewood Supply Co.", "1408 Larkspur Avenue", "Fernhollow", "OR", "97999",
     "(555) 010-2841", "m.quillfeather@example.com",
     "Met at the spring trade fair.\rPrefers email to phone calls.\rFollow up in May.", "data-\rbase, wholesale"},
    {"Desmond", "Okonkwo-Reyes", "Tidewater Analytics", "77 Harbor View Road, Suite 300", "Port Amberly", "ME", "04999",
     "(555) 014-7720", "desmond@tidewater.example.org", "Quarterly review scheduled.", "analytics, shipping"},
    {"Priya", "Vantongeren", "Northgate Library Trust", "5 Old Mill Lane", "Hazelbrook", "VT", "05999",
     "(555) 019-3306", "pvantongeren@example.net",
     "Board member since 2019.\rAsk about the archive digitising project.", "archives, grants"},
    {"Lucas", "Ferreira", "Copperline Bicycles", "230 Spoke Street", "Millbrae Falls", "CO", "80999", "(555) 012-9954",
     "lucas.f@copperline.example.com", "Sponsor of the autumn ride.", "retail, sponsor"},
    {"Hannelore", "Brightwater", "Brightwater & Daughters", "12 Orchard Crescent", "Applegate", "WA", "98999",
     "(555) 017-4410", "hannelore@example.org",
     "Family business, third generation.\rSends a card every winter.\r\rDo not call before 10 am.", "orchards, cider"},
    {"Tobias", "Achterberg", "Lumen Glassworks", "908 Furnace Row", "Kilnsey", "PA", "15999", "(555) 011-6385",
     "tobias@lumen-glass.example.com", "Custom order pending.", "glass, commissions"},
    {"Adaeze", "Nwachukwu", "Riverside Clinic", "41 Willow Bend", "Cedar Ford", "GA", "30999", "(555) 015-2207",
     "a.nwachukwu@riverside.example.net", "Prefers morning appointments.", "health, data-\rbase migration"},
    {"Ignatius", "Pemberton-Lowe", "Pemberton Lowe Surveyors", "3 Chancery Court", "Westmarch", "NY", "12999",
     "(555) 018-0093", "ipl@surveyors.example.com", "Retired partner; still consults.", "surveying, maps"},
    {"Saoirse", "MacAllister", "Heatherfield Wool", "Unit 6, Mill Yard", "Glen Tarrow", "MT", "59999", "(555) 013-5528",
     "saoirse@heatherfield.example.org", "Wholesale yarn supplier.\rMinimum order 40 skeins.", "textiles"},
    {"Kenji", "Watanabe-Sorensen", "Northwind Robotics", "1200 Innovation Parkway", "Lakeshore", "MN", "55999",
     "(555) 016-8841", "kenji.ws@northwind.example.com", "Demo unit on loan until June.", "robotics, auto-\rmation"},
    {"Beatrix", "Holloway", "", "88 Rookery Lane", "Thornbury", "KY", "40999", "(555) 010-7763",
     "bea.holloway@example.net", "Private customer.", ""},
    {"Ezekiel", "Marchetti", "Marchetti Fine Foods", "17 Market Square", "San Lorenzo", "CA", "93999", "(555) 019-4402",
     "orders@marchetti.example.com", "Delivers Tuesdays and Fridays.", "catering, imports"},
}};

// A long account history, so that one value runs over several blocks and past 300 characters.
std::string History(const Contact &c, int index) {
    // The fixed wording alone passes 300 characters, whatever the names, and so needs more than
    // two 128-byte blocks.
    std::string h = std::string("Account opened for ") + c.first + " " + c.last +
                    " after an introduction at the regional fair. Orders were placed every quarter, "
                    "with a larger order each autumn. Payment terms were net thirty days and were "
                    "always honoured. Correspondence is kept in the blue binder; the most recent "
                    "letter confirmed the delivery address and asked for the new catalogue.";
    // Indexes 1, 4, 7 and 10 get the short text; index 0, the first record, keeps the long one.
    if (index % 3 == 1) h = "Account opened this year."; // short values too
    return h;
}

// Arguments count from 0, the text from 1: Word(0, 2) gives "r1 f3".
std::string Word(int r, int f) { return "r" + std::to_string(r + 1) + " f" + std::to_string(f + 1); }

// Zero fields give an empty form. Unlike ContactList's, these items end in their underscores, with
// no line break.
std::vector<Bytes> NumberedForm(int fields) {
    std::vector<Bytes> form;
    form.reserve(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f) form.push_back(FormField("Field " + std::to_string(f + 1), 10));
    return form;
}

// Must run before the counts are cast to size_t, where a negative one would become enormous. Zero
// passes.
void CheckShape(int records, int fields) {
    if (records < 0 || fields < 0) throw std::invalid_argument("record and field counts must not be negative");
}

} // namespace

// Only describes the database; Write() turns it into blocks. The form and records are the same for
// both variants, and just the flag and the column spec differ.
Database ContactList(bool newVariant) {
    Database db;
    db.newVariant = newVariant;
    for (size_t i = 0; i < kContactFields.size(); ++i) {
        const ContactField &f = kContactFields[i];
        Bytes item = FormField(f.name, f.width);
        // Fields are laid out on lines of their own; the layout text carries the line break.
        item.push_back(13);
        db.formItems.push_back(item);
    }
    // Must stay unset for the old variant, because Write() rejects a column-spec object there.
    if (newVariant) {
        std::vector<Bytes> widthItems;
        for (const ContactField &f : kContactFields) widthItems.push_back(Plain("W" + std::to_string(f.width)));
        db.columnSpec = widthItems;
    }
    for (size_t i = 0; i < kContacts.size(); ++i) {
        const Contact &c = kContacts[i];
        std::vector<Bytes> r;
        r.push_back(Value(c.first));
        r.push_back(Value(c.last));
        r.push_back(Value(c.company));
        r.push_back(Value(c.street));
        r.push_back(Value(c.city));
        r.push_back(Value(c.state));
        r.push_back(Value(c.zip));
        r.push_back(Value(c.phone));
        r.push_back(Value(c.email));
        // This replaces the table's note for index 2, so a change to that table text has no effect
        // here. 'a' | 0x80 is 0xE1, which reads back as 'a' once the high bit is cleared; the
        // seven letters of "archive" thus take 14 bytes.
        if (i == 2) {
            // One note with highlighted words: attributed characters whose value is plain text.
            r.push_back(Cat({Plain("Board member since 2019.\rAsk about the "), Attributed('a' | 0x80, 0x01),
                             Attributed('r' | 0x80, 0x01), Attributed('c' | 0x80, 0x01), Attributed('h' | 0x80, 0x01),
                             Attributed('i' | 0x80, 0x01), Attributed('v' | 0x80, 0x01), Attributed('e' | 0x80, 0x01),
                             Plain(" digitising project.")}));
        } else {
            r.push_back(Value(c.notes));
        }
        r.push_back(Value(History(c, static_cast<int>(i))));
        r.push_back(Value(c.keywords));
        db.records.push_back(std::move(r));
    }
    return db;
}

// Values depend on position alone, so equal arguments give equal databases. With 2 records and 3
// fields the last value is "r2 f3".
Database ManyRecords(bool newVariant, int records, int fields) {
    CheckShape(records, fields);
    Database db;
    db.newVariant = newVariant;
    db.formItems = NumberedForm(fields);
    // One item per form field. With zero fields this is an empty list, which is still a present
    // column spec.
    if (newVariant) db.columnSpec = std::vector<Bytes>(static_cast<size_t>(fields), Plain("W12"));
    db.records.reserve(static_cast<size_t>(records));
    for (int r = 0; r < records; ++r) {
        std::vector<Bytes> rec;
        rec.reserve(static_cast<size_t>(fields));
        for (int f = 0; f < fields; ++f) rec.push_back(Plain(Word(r, f)));
        db.records.push_back(std::move(rec));
    }
    return db;
}

Database WideRecords(bool newVariant, int records, int fields, int valueLength) {
    CheckShape(records, fields);
    // A length of 0 would leave text empty, and text.back() below would be undefined. No upper
    // limit is checked here; Write() throws when an item is too long for its head.
    if (valueLength < 1) throw std::invalid_argument("valueLength must be at least 1");
    Database db;
    db.newVariant = newVariant;
    db.formItems = NumberedForm(fields);
    if (newVariant) db.columnSpec = std::vector<Bytes>(static_cast<size_t>(fields), Plain("W40"));
    db.records.reserve(static_cast<size_t>(records));
    for (int r = 0; r < records; ++r) {
        std::vector<Bytes> rec;
        rec.reserve(static_cast<size_t>(fields));
        for (int f = 0; f < fields; ++f) {
            std::string text;
            while (text.size() < static_cast<size_t>(valueLength)) text += Word(r, f) + " ";
            // The loop adds whole words and may overshoot, so the text is cut to the exact length.
            // For r = 0, f = 0 and length 8, "r1 f1 r1 f1 " becomes "r1 f1 r1".
            text.resize(static_cast<size_t>(valueLength));
            // The cut may fall just after a space: length 3 leaves "r1 ", which becomes "r1x". The
            // length stays exact and the value ends visibly.
            if (text.back() == ' ') text.back() = 'x';
            rec.push_back(Plain(text));
        }
        db.records.push_back(std::move(rec));
    }
    return db;
}

Bytes PastTheLastBlock(bool newVariant, int records) {
    // Kept apart from file, which is resized before the same bytes are appended again.
    const Bytes db = Write(ManyRecords(newVariant, records, 3)).bytes;
    Bytes file = db;
    // Only ever grows the file, since Write() throws if a database needs more blocks than this.
    // The size_t operand makes the multiplication run in size_t.
    file.resize(size_t{FC_MAX_BLOCKS} * FC_BLOCK_SIZE, 0);
    // Appended unchanged, so block numbers stored in this copy still name blocks of the first one:
    // a stored 5 means block 5, not 32768 + 5.
    file.insert(file.end(), db.begin(), db.end());
    return file;
}

} // namespace fcw
