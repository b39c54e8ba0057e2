#include "cassette/machine_charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

// A CharsetNote that owns its text: `written` is copied from the view, so it can be compared by
// value after the encoder or decoder is gone.
struct Recorded {
  CharsetNote::Kind kind;
  std::uint64_t line, column;
  char32_t character;
  std::string written;
};

// Appends as the notes arrive, so an index into `notes` is the order in which the converter
// reported them.
class RecordingNotes final : public CharsetNotes {
 public:
  void note(const CharsetNote& note) override {
    notes.push_back({note.kind, note.line, note.column, note.character, std::string(note.written)});
  }
  std::vector<Recorded> notes;
};

struct Encoded {
  std::string bytes;
  std::vector<Recorded> notes;
  bool failed;
};

// Encodes `text` in chunks of `chunk` bytes (0: all at once), each chunk a copy of its own
// so that a read past it is caught by the sanitizers.
Encoded encode(Model model, const std::string& text, std::size_t chunk = 0) {
  MachineTextEncoder encoder(model);
  RecordingNotes notes;
  Encoded result;
  // One more than the size makes a single piece of the whole text, and keeps the step above zero
  // for an empty text, where the loop does not run and finish() alone is called.
  if (chunk == 0) chunk = text.size() + 1;
  // The loop goes on after an error: a failed encoder takes no more, so `bytes` must still end
  // just before the bad character.
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::string piece = text.substr(at, chunk);
    // Exactly the promised room and no spare: a piece of 1 byte gets 2 * 1 + 8 = 10 bytes, so a
    // write beyond max_output() falls outside the vector.
    std::vector<std::uint8_t> out(MachineTextEncoder::max_output(piece.size()));
    const std::size_t n = encoder.feed(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                       piece.size(), out.data(), notes);
    EXPECT_LE(n, out.size());
    result.bytes.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  encoder.finish(notes);
  result.notes = notes.notes;
  // Read after finish(), because a character cut by the end of the text becomes an error there and
  // not in feed().
  result.failed = encoder.failed();
  return result;
}

// There is no failure flag here: the decoder keeps what it does not know as escaped text with a
// note and goes on.
struct Decoded {
  std::string text;
  std::vector<Recorded> notes;
};

Decoded decode(const std::string& bytes, std::size_t chunk = 0) {
  MachineTextDecoder decoder;
  RecordingNotes notes;
  Decoded result;
  if (chunk == 0) chunk = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string piece = bytes.substr(at, chunk);
    // The factor of 4 covers a byte written as "\xHH", four characters; the 12 more leave room for
    // bytes held from the piece before.
    std::vector<std::uint8_t> out(MachineTextDecoder::max_output(piece.size()));
    const std::size_t n = decoder.feed(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                       piece.size(), out.data(), notes);
    EXPECT_LE(n, out.size());
    result.text.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Up to three held bytes at four characters each make 12.
  std::uint8_t rest[12];
  const std::size_t n = decoder.finish(rest, notes);
  // Unlike the encoder's finish(), this one may write: a text ending in a lone 0x16 gets its
  // "\x16" here.
  result.text.append(rest, rest + n);
  result.notes = notes.notes;
  return result;
}

// The order is part of the tables: column m of WhatEachModelHolds is checked against kModels[m],
// so a change here must be made in those rows too.
constexpr Model kModels[] = {Model::mo5,   Model::mo6, Model::to7,
                             Model::to770, Model::to8, Model::to9};

// The fifteen letters of French that every model stores and shows.
TEST(MachineCharset, TheFrenchLowerCaseLettersOnEveryModel) {
  // `bytes` is 0x16, the accent's code and the plain letter. The middle byte follows the accent
  // and not the letter: 0x41 stands in à, è and ù alike, 0x43 in â, ê, î, ô and û.
  struct Case {
    const char* character;
    const char* bytes;
  };
  const Case cases[] = {
      {"à", "\x16\x41\x61"}, {"â", "\x16\x43\x61"}, {"ä", "\x16\x48\x61"}, {"ç", "\x16\x4B\x63"},
      {"è", "\x16\x41\x65"}, {"é", "\x16\x42\x65"}, {"ê", "\x16\x43\x65"}, {"ë", "\x16\x48\x65"},
      {"î", "\x16\x43\x69"}, {"ï", "\x16\x48\x69"}, {"ô", "\x16\x43\x6F"}, {"ö", "\x16\x48\x6F"},
      {"ù", "\x16\x41\x75"}, {"û", "\x16\x43\x75"}, {"ü", "\x16\x48\x75"},
  };
  for (Model model : kModels) {
    for (const Case& c : cases) {
      const Encoded encoded = encode(model, c.character);
      EXPECT_EQ(encoded.bytes, c.bytes) << model_name(model) << " " << c.character;
      EXPECT_TRUE(encoded.notes.empty()) << model_name(model) << " " << c.character;
    }
  }
}

// Each row: the character, then per model (mo5 mo6 to7 to770 to8 to9) what is written; a
// row written as its plain form comes with a "replaced" note, the others with none.
TEST(MachineCharset, WhatEachModelHolds) {
  struct Case {
    const char* character;
    const char* written[6];
  };
  const Case cases[] = {
      {"É", {"E", "E", "E", "E", "\x16\x42\x45", "\x16\x42\x45"}},
      {"È", {"E", "E", "E", "E", "\x16\x41\x45", "\x16\x41\x45"}},
      {"À", {"A", "A", "A", "A", "\x16\x41\x41", "\x16\x41\x41"}},
      {"Ê", {"E", "E", "E", "E", "\x16\x43\x45", "\x16\x43\x45"}},
      {"Ë", {"E", "E", "E", "E", "\x16\x48\x45", "\x16\x48\x45"}},
      {"Ç", {"C", "C", "C", "C", "C", "C"}},
      {"Ô", {"O", "O", "O", "O", "O", "O"}},
      {"°", {"o", "\x16\x30", "\x16\x30", "\x16\x30", "\x16\x30", "\x16\x30"}},
      {"£", {"GBP", "GBP", "\x16\x23", "\x16\x23", "\x16\x23", "\x16\x23"}},
      {"±", {"+-", "+-", "\x16\x31", "\x16\x31", "\x16\x31", "\x16\x31"}},
      {"÷", {"/", "/", "\x16\x38", "\x16\x38", "\x16\x38", "\x16\x38"}},
      {"¼", {"1/4", "1/4", "\x16\x3C", "\x16\x3C", "\x16\x3C", "\x16\x3C"}},
      {"½", {"1/2", "1/2", "\x16\x3D", "\x16\x3D", "\x16\x3D", "\x16\x3D"}},
      {"¾", {"3/4", "3/4", "\x16\x3E", "\x16\x3E", "\x16\x3E", "\x16\x3E"}},
      {"Œ", {"OE", "OE", "\x16\x6A", "\x16\x6A", "\x16\x6A", "\x16\x6A"}},
      {"œ", {"oe", "oe", "\x16\x7A", "\x16\x7A", "\x16\x7A", "\x16\x7A"}},
      {"←", {"<-", "<-", "\x16\x2C", "\x16\x2C", "\x16\x2C", "\x16\x2C"}},
      {"↑", {"^", "^", "\x16\x2D", "\x16\x2D", "\x16\x2D", "\x16\x2D"}},
      {"→", {"->", "->", "\x16\x2E", "\x16\x2E", "\x16\x2E", "\x16\x2E"}},
      {"↓", {"v", "v", "\x16\x2F", "\x16\x2F", "\x16\x2F", "\x16\x2F"}},
      {"§", {"?", "?", "?", "?", "\x16\x27", "\x16\x27"}},
      {"ß", {"ss", "ss", "ss", "ss", "\x16\x7B", "\x16\x7B"}},
      // The four accents on any lower-case letter, on every model.
      {"á",
       {"\x16\x42\x61", "\x16\x42\x61", "\x16\x42\x61", "\x16\x42\x61", "\x16\x42\x61",
        "\x16\x42\x61"}},
      {"ÿ",
       {"\x16\x48\x79", "\x16\x48\x79", "\x16\x48\x79", "\x16\x48\x79", "\x16\x48\x79",
        "\x16\x48\x79"}},
      // Plain forms only, on every model.
      {"ñ", {"n", "n", "n", "n", "n", "n"}},
      {"ş", {"s", "s", "s", "s", "s", "s"}},
      {"ø", {"o", "o", "o", "o", "o", "o"}},
      {"æ", {"ae", "ae", "ae", "ae", "ae", "ae"}},
      {"«", {"<<", "<<", "<<", "<<", "<<", "<<"}},
      {"»", {">>", ">>", ">>", ">>", ">>", ">>"}},
      // At the start of a line, in the program's own words, where ' would open a comment.
      {"’", {" ", " ", " ", " ", " ", " "}},
      {"–", {"-", "-", "-", "-", "-", "-"}},
      {"\xC2\xA0", {" ", " ", " ", " ", " ", " "}},  // no-break space
      {"€", {"EUR", "EUR", "EUR", "EUR", "EUR", "EUR"}},
      {"…", {"...", "...", "...", "...", "...", "..."}},
      {"漢", {"?", "?", "?", "?", "?", "?"}},
      {"😀", {"?", "?", "?", "?", "?", "?"}},
  };
  for (const Case& c : cases) {
    for (std::size_t m = 0; m < 6; ++m) {
      const Model model = kModels[m];
      const std::string where = std::string(model_name(model)) + " " + c.character;
      const Encoded encoded = encode(model, c.character);
      EXPECT_EQ(encoded.bytes, c.written[m]) << where;
      EXPECT_FALSE(encoded.failed) << where;
      if (c.written[m][0] == '\x16') {
        EXPECT_TRUE(encoded.notes.empty()) << where;
        continue;
      }
      ASSERT_EQ(encoded.notes.size(), 1u) << where;
      const Recorded& note = encoded.notes[0];
      EXPECT_EQ(note.kind, std::string(c.written[m]) == "?" ? CharsetNote::Kind::no_plain_form
                                                            : CharsetNote::Kind::replaced)
          << where;
      EXPECT_EQ(note.written, c.written[m]) << where;
      EXPECT_EQ(note.line, 1u);
      EXPECT_EQ(note.column, 1u);
    }
  }
}

// Checks two promises: output stays below 0x80, and a non-ASCII character alone needs at most
// twice its UTF-8 size, the bound on which max_output() rests.
TEST(MachineCharset, NothingFromTheHighHalfIsEverWritten) {
  std::string every;
  std::uint8_t utf8[4];
  for (char32_t c = 1; c < 0x3000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // put_utf8() fills the buffer while the arguments are worked out, before append() reads it,
    // and its result marks the end of the character.
    every.append(utf8, utf8 + put_utf8(c, utf8));
  }
  for (Model model : kModels) {
    // Each character alone within the room the encoder asks for: at most two bytes for
    // each of its own.
    for (char32_t c = 0x80; c < 0x3000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string one(utf8, utf8 + put_utf8(c, utf8));
      // For example £ is 2 bytes in UTF-8, so 4 are allowed: "GBP" takes 3 on mo5 and the sequence
      // takes 2 on to7. The 8 spare bytes of max_output() are not counted on.
      ASSERT_LE(encode(model, one).bytes.size(), 2 * one.size()) << std::hex << unsigned(c);
    }
    // The text is far longer than 4096 bytes, and some of the cuts fall inside a character.
    const Encoded encoded = encode(model, every, 4096);
    EXPECT_FALSE(encoded.failed);
    for (char byte : encoded.bytes) {
      // Where char is signed, a byte from 0x80 up is negative and would pass the comparison
      // without the cast.
      ASSERT_LT(static_cast<unsigned char>(byte), 0x80u) << model_name(model);
    }
  }
}

TEST(MachineCharset, NotesNameLineAndColumnInCharacters) {
  // LF, CR and CR LF each end one line; columns count characters, not bytes.
  const Encoded encoded = encode(Model::mo5, "10 PRINT \"É\"\n20 é«\r30\r\n40 ’");
  EXPECT_EQ(encoded.bytes, "10 PRINT \"E\"\n20 \x16\x42\x65<<\r30\r\n40  ");
  ASSERT_EQ(encoded.notes.size(), 3u);
  EXPECT_EQ(encoded.notes[0].line, 1u);
  EXPECT_EQ(encoded.notes[0].column, 11u);
  EXPECT_EQ(encoded.notes[0].character, U'É');
  EXPECT_EQ(encoded.notes[1].line, 2u);
  EXPECT_EQ(encoded.notes[1].column, 5u);  // « after "20 é"
  EXPECT_EQ(encoded.notes[1].character, U'«');
  EXPECT_EQ(encoded.notes[2].line, 4u);
  EXPECT_EQ(encoded.notes[2].column, 4u);
}

// Every character a model lacks, in a string, in the program's own words and in a comment:
// what stands in its place never ends or opens a string or a comment, so the machine reads
// the program that was written.
TEST(MachineCharset, PlainFormsNeverChangeTheProgram) {
  const auto count = [](const std::string& text, char c) {
    return std::count(text.begin(), text.end(), c);
  };
  std::size_t replaced = 0;
  for (const Model model : kModels) {
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (!machine_sequence(model, c).empty() || is_combining_mark(c)) continue;
      const std::string plain(plain_form(c));
      if (plain.empty()) continue;
      ++replaced;
      std::uint8_t bytes[4];
      const std::string character(reinterpret_cast<const char*>(bytes), put_utf8(c, bytes));
      const std::string where = std::string(model_name(model)) + " U+" + std::to_string(c);
      // Inside a string, and with REM's first letters before it.
      const Encoded string = encode(model, "10 PRINT \"RE" + character + "'\":A=1\n");
      EXPECT_EQ(count(string.bytes, '"'), 2) << where << ": " << string.bytes;
      EXPECT_EQ(string.bytes.substr(0, 12), "10 PRINT \"RE") << where;
      EXPECT_EQ(string.bytes.substr(string.bytes.size() - 7), "'\":A=1\n") << where;
      if (plain.find('"') == std::string::npos) {
        EXPECT_EQ(string.bytes.substr(12, plain.size()), plain) << where;
      }
      // In the program's own words, after R and after RE.
      for (const std::string before : {"A", "R", "RE"}) {
        const Encoded code = encode(model, "10 " + before + character + ":PRINT 1\n");
        const std::string placed = code.bytes.substr(3 + before.size());
        EXPECT_EQ(count(code.bytes, '"'), 0) << where << ": " << code.bytes;
        EXPECT_EQ(count(code.bytes, '\''), 0) << where << ": " << code.bytes;
        EXPECT_EQ(code.bytes.find("REM"), std::string::npos) << where << ": " << code.bytes;
        EXPECT_EQ(placed.substr(placed.size() - 9), ":PRINT 1\n") << where;
      }
      // A comment holds anything: the plain form itself.
      const Encoded comment = encode(model, "10 REM " + character + "\n");
      EXPECT_EQ(comment.bytes, "10 REM " + plain + "\n") << where;
    }
  }
  EXPECT_GT(replaced, 1000u);  // the whole table was seen
  EXPECT_EQ(encode(Model::to8, "10 PRINT \"« oui »\"").bytes, "10 PRINT \"<< oui >>\"");
  EXPECT_EQ(encode(Model::mo5, "10 PRINT \"l’été\"' l’été").bytes,
            "10 PRINT \"l'\x16\x42\x65t\x16\x42\x65\"' l'\x16\x42\x65t\x16\x42\x65");
}

TEST(MachineCharset, ByteOrderMarkOnlyAtTheVeryStart) {
  // The literal is in two parts because a hex escape takes all the hex digits that follow: joined,
  // the "10" would become part of the last escape.
  EXPECT_EQ(encode(Model::mo5,
                   "\xEF\xBB\xBF"
                   "10 END")
                .bytes,
            "10 END");
  EXPECT_TRUE(encode(Model::mo5,
                     "\xEF\xBB\xBF"
                     "10 END")
                  .notes.empty());
  // Split over chunks, still at the start.
  EXPECT_EQ(encode(Model::mo5,
                   "\xEF\xBB\xBF"
                   "10",
                   1)
                .bytes,
            "10");
  // Anywhere else it is a character without a plain form.
  const Encoded later = encode(Model::mo5, "10\xEF\xBB\xBF");
  // The three bytes are one character, U+FEFF, and so become one "?".
  EXPECT_EQ(later.bytes, "10?");
  ASSERT_EQ(later.notes.size(), 1u);
  EXPECT_EQ(later.notes[0].kind, CharsetNote::Kind::no_plain_form);
}

TEST(MachineCharset, CharactersSplitAtEveryByteGiveTheSameBytes) {
  const std::string text =
      "\xEF\xBB\xBF"
      "10 PRINT \"Été à Noël, 20°, ½ €, 😀\"\r\n20 œ«»";
  for (Model model : kModels) {
    const Encoded whole = encode(model, text);
    // The longest UTF-8 character is 4 bytes, so the sizes run from pieces smaller than it to
    // pieces that can hold it whole.
    for (std::size_t chunk = 1; chunk <= 5; ++chunk) {
      const Encoded split = encode(model, text, chunk);
      EXPECT_EQ(split.bytes, whole.bytes) << model_name(model) << " chunk " << chunk;
      // Checked before the loop, which indexes both lists by the same number.
      ASSERT_EQ(split.notes.size(), whole.notes.size()) << chunk;
      for (std::size_t i = 0; i < split.notes.size(); ++i) {
        EXPECT_EQ(split.notes[i].column, whole.notes[i].column);
        EXPECT_EQ(split.notes[i].written, whole.notes[i].written);
      }
    }
    // Every split point of the text in two, one at a time.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      // A new encoder for each cut, since a used one keeps its position and is no longer at the
      // start, where the byte-order mark is dropped.
      MachineTextEncoder encoder(model);
      RecordingNotes notes;
      std::string bytes;
      // Sized for the whole text, so either part fits. The second feed() writes over the first
      // one's output, which has been copied to `bytes` by then.
      std::vector<std::uint8_t> out(MachineTextEncoder::max_output(text.size()));
      const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
      std::size_t n = encoder.feed(data, cut, out.data(), notes);
      bytes.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      n = encoder.feed(data + cut, text.size() - cut, out.data(), notes);
      bytes.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      encoder.finish(notes);
      EXPECT_EQ(bytes, whole.bytes) << "cut at " << cut;
    }
  }
}

// A chunk of ASCII from end to end is said to be copied whole, so that a reader may take
// the chunk itself for what was written; anything else in it, or a character going on from
// the chunk before, is not.
TEST(MachineCharset, AChunkOfAsciiIsTakenAsItIs) {
  struct Piece {
    std::string bytes;
    bool as_it_is;
  };
  // The second line's "\xC3\xA9" is cut between two chunks: the one after goes on with it.
  const std::vector<Piece> pieces = {{"10 PRINT", true},          {" \"A\"\r\n20 \xC3", false},
                                     {"\xA9 B", false},           {"\r\n30 ", true},
                                     {"\xC2\xBD\x7F\r\n", false}, {"40 END \xC2\xBD", false}};
  std::string text;
  for (const Piece& piece : pieces) text += piece.bytes;
  for (Model model : kModels) {
    const Encoded whole = encode(model, text);
    MachineTextEncoder encoder(model);
    RecordingNotes notes;
    std::string bytes;
    for (const Piece& piece : pieces) {
      std::vector<std::uint8_t> out(MachineTextEncoder::max_output(piece.bytes.size()));
      const auto* data = reinterpret_cast<const std::uint8_t*>(piece.bytes.data());
      std::size_t written = 0;
      const std::uint8_t* encoded =
          encoder.convert(data, piece.bytes.size(), out.data(), written, notes);
      EXPECT_EQ(encoded == data, piece.as_it_is) << model_name(model) << " " << piece.bytes;
      bytes.append(encoded, encoded + written);
    }
    encoder.finish(notes);
    EXPECT_EQ(bytes, whole.bytes) << model_name(model);
    ASSERT_EQ(notes.notes.size(), whole.notes.size()) << model_name(model);
    for (std::size_t i = 0; i < notes.notes.size(); ++i) {
      EXPECT_EQ(notes.notes[i].line, whole.notes[i].line);
      EXPECT_EQ(notes.notes[i].column, whole.notes[i].column);
    }
    // ASCII where a character was to go on is no character: not taken, an error.
    MachineTextEncoder cut_short(model);
    const std::uint8_t lead[] = {0xC3};
    const std::uint8_t ascii[] = {'A', 'B'};
    std::uint8_t out[MachineTextEncoder::max_output(2)];
    std::size_t written = 0;
    (void)cut_short.convert(lead, 1, out, written, notes);
    EXPECT_NE(cut_short.convert(ascii, 2, out, written, notes), ascii);
    EXPECT_TRUE(cut_short.failed());
  }
}

TEST(MachineCharset, InvalidUtf8IsAnErrorWithItsPlace) {
  struct Case {
    const char* text;
    const char* written_before;
    CharsetNote::Kind kind;
    std::uint64_t line, column;
  };
  // Three rows are well formed in their bits but stand for no allowed character: C0 AF would be
  // 0x2F, which fits in one byte; ED A0 80 would be U+D800; F4 90 80 80 would be U+110000. The
  // place is where the bad character starts, so in the row with é before C3 the column is 2, é
  // counting once for its two bytes.
  const Case cases[] = {
      {"10 \xE9t\xE9", "10 ", CharsetNote::Kind::invalid_utf8, 1, 4},       // Latin-1 é
      {"1\n2\r\n\x80", "1\n2\r\n", CharsetNote::Kind::invalid_utf8, 3, 1},  // lone continuation
      {"\xC0\xAF", "", CharsetNote::Kind::invalid_utf8, 1, 1},              // overlong
      {"a\xED\xA0\x80", "a", CharsetNote::Kind::invalid_utf8, 1, 2},        // surrogate
      {"\xF4\x90\x80\x80", "", CharsetNote::Kind::invalid_utf8, 1, 1},      // past U+10FFFF
      {"ab\xFF", "ab", CharsetNote::Kind::invalid_utf8, 1, 3},
      {"é\xC3z", "\x16\x42\x65", CharsetNote::Kind::invalid_utf8, 1, 2},  // cut by ASCII
      {"10 \xC3", "10 ", CharsetNote::Kind::cut_at_end, 1, 4},            // cut by the end
  };
  for (const Case& c : cases) {
    // Whole, then byte by byte: a character found bad in a later chunk must still be reported at
    // its first byte.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
      const Encoded encoded = encode(Model::to8, c.text, chunk);
      EXPECT_TRUE(encoded.failed) << c.text;
      EXPECT_EQ(encoded.bytes, c.written_before) << c.text;
      // One note in all: the second bad byte of the first row is not reached, and finish() adds
      // nothing after a failure.
      ASSERT_EQ(encoded.notes.size(), 1u) << c.text;
      EXPECT_TRUE(is_error(encoded.notes[0].kind));
      EXPECT_EQ(encoded.notes[0].kind, c.kind) << c.text;
      EXPECT_EQ(encoded.notes[0].line, c.line) << c.text;
      EXPECT_EQ(encoded.notes[0].column, c.column) << c.text;
    }
  }
}

TEST(MachineCharset, CombiningAccentsAreDropped) {
  const Encoded encoded = encode(Model::mo5, "e\xCC\x81t");  // e + combining acute
  // The two are not joined into é, though mo5 holds it.
  EXPECT_EQ(encoded.bytes, "et");
  ASSERT_EQ(encoded.notes.size(), 1u);
  EXPECT_EQ(encoded.notes[0].kind, CharsetNote::Kind::dropped);
  // The accent counts as a character of the text, with a column of its own, though nothing is
  // written for it.
  EXPECT_EQ(encoded.notes[0].column, 2u);
}

// Every sequence that some model holds comes back as the character it was made from.
TEST(MachineCharset, DecoderRoundTripOfEverySequence) {
  // Counts what was tried, so that the test cannot pass by finding no sequence at all.
  std::size_t sequences = 0;
  std::uint8_t utf8[4];
  for (char32_t c = 0x80; c < 0x3000; ++c) {
    for (Model model : kModels) {
      const std::string_view sequence = machine_sequence(model, c);
      if (sequence.empty()) continue;
      ++sequences;
      const std::string character(utf8, utf8 + put_utf8(c, utf8));
      // The text around it shows that the decoder takes just the bytes of the sequence: one byte
      // too many would swallow the CR.
      const Decoded decoded = decode("1 " + std::string(sequence) + "\r");
      EXPECT_EQ(decoded.text, "1 " + character + "\r") << std::hex << unsigned(c);
      EXPECT_TRUE(decoded.notes.empty());
      // One byte at a time, the start of the sequence has to be held from one feed() to the next.
      EXPECT_EQ(decode(std::string(sequence), 1).text, character);
    }
  }
  // The fifteen French letters on six models make 90, and the capitals and symbols must bring
  // more.
  EXPECT_GT(sequences, 6u * 15u);
  // And a whole text, encoded and decoded, in pieces of every small size.
  const std::string text = "10 PRINT \"Élève à Noël: ½ £ → ß §\"\r20 ç\n";
  const Encoded encoded = encode(Model::to9, text);
  // The way back gives the same text only if nothing was replaced on the way out, so the text
  // keeps to characters that to9 holds.
  ASSERT_TRUE(encoded.notes.empty());
  for (std::size_t chunk = 0; chunk <= 4; ++chunk)
    EXPECT_EQ(decode(encoded.bytes, chunk).text, text);
}

TEST(MachineCharset, DecoderKeepsUnknownSequencesEscaped) {
  struct Case {
    const char* bytes;
    const char* text;
    CharsetNote::Kind kind;
    std::uint64_t line, column;
  };
  // After 0x16 up to two bytes are taken along: 42 31 is an accent code with no letter after it,
  // so all three come out escaped. A CR is not taken, and stays a line end. Nor is a second 0x16,
  // which may start a sequence of its own: in 16 16 30 the first is escaped and 16 30 becomes °,
  // the bytes C2 B0.
  const Case cases[] = {
      {"A\x16\x42\x31Z", "A\\x16\\x42\\x31Z", CharsetNote::Kind::unknown_sequence, 1, 2},
      {"1\r\x16\x01\x02", "1\r\\x16\\x01\\x02", CharsetNote::Kind::unknown_sequence, 2, 1},
      {"\x16\x42\r2", "\\x16\\x42\r2", CharsetNote::Kind::unknown_sequence, 1, 1},  // cut by CR
      {"ab\x16", "ab\\x16", CharsetNote::Kind::unknown_sequence, 1, 3},             // at the end
      {"\x16\x16\x30", "\\x16\xC2\xB0", CharsetNote::Kind::unknown_sequence, 1, 1},
      {"x\xE9", "x\\xE9", CharsetNote::Kind::high_byte, 1, 2},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
      const Decoded decoded = decode(c.bytes, chunk);
      EXPECT_EQ(decoded.text, c.text) << c.bytes;
      ASSERT_EQ(decoded.notes.size(), 1u) << c.bytes;
      EXPECT_EQ(decoded.notes[0].kind, c.kind);
      // The place of the 0x16 itself, even when later bytes or the end of the text are needed to
      // tell that the sequence is unknown.
      EXPECT_EQ(decoded.notes[0].line, c.line) << c.bytes;
      EXPECT_EQ(decoded.notes[0].column, c.column) << c.bytes;
    }
  }
}

TEST(MachineCharset, HeaderNamesArePlainAscii) {
  struct Case {
    const char* file_name;
    const char* plain;
  };
  // A plain form is used when it is all letters and digits: ² gives "2", but ½ gives "1/2", whose
  // slash makes the whole character one '_'. 漢字 gives one '_' for each character, not for each
  // byte. After a byte that is not UTF-8 the name goes on, where the encoder would stop.
  const Case cases[] = {
      {"été.bas", "ETE.BAS"},
      {"e\xCC\x81te\xCC\x81.bas", "ETE.BAS"},  // decomposed, as some systems store names
      {"Noël.BAS", "NOEL.BAS"},
      {"cœur", "COEUR"},
      {"straße", "STRASSE"},
      {"½-prix", "_-PRIX"},
      {"x²", "X2"},
      {"漢字.bas", "__.BAS"},
      {"caf\xE9.bas", "CAF_.BAS"},  // not UTF-8
      {"plain", "PLAIN"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_header_name(c.file_name), c.plain) << c.file_name;
}

}  // namespace
}  // namespace morvelan::cassette
