// The message catalogue reader: catalogues written here byte by byte in both byte orders, every
// way one can be broken, and the Spanish catalogue that msgfmt makes in the build.
#include "platform/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dipolo {
namespace {

// A catalogue in the .mo layout: the header, the table of the originals, the table of the
// translations, then the texts, the last one ending the file (no padding: any cut loses a byte
// the tables point at).
std::string mo_file(const std::vector<std::pair<std::string, std::string>>& messages,
                    bool big_endian = false) {
  std::string out;
  auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  const auto count = static_cast<std::uint32_t>(messages.size());
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * count;
  std::uint32_t text_at = translations + 8 * count;
  word(0x950412DEu);
  word(0);  // revision
  word(count);
  word(originals);
  word(translations);
  word(0);  // no hash table
  word(0);
  std::string texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placed[2];
  for (int side = 0; side < 2; ++side) {
    for (const auto& message : messages) {
      const std::string& text = side == 0 ? message.first : message.second;
      placed[side].emplace_back(static_cast<std::uint32_t>(text.size()), text_at);
      texts += text;
      text_at += static_cast<std::uint32_t>(text.size());
    }
  }
  for (const auto& table : placed) {
    for (const auto& [length, offset] : table) {
      word(length);
      word(offset);
    }
  }
  return out + texts;
}

const std::vector<std::pair<std::string, std::string>> kMessages = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},  // the header
    {"print command \"%s\"", "la orden de impresi\xC3\xB3n \"%s\""},
    {"1 second", "1 segundo"},
    {std::string("%s file\0%s files", 15), std::string("%s fichero\0%s ficheros", 21)},
    {"left untranslated", ""},
};

TEST(MessageCatalogue, ReadsTheMessagesInEitherByteOrder) {
  for (const bool big_endian : {false, true}) {
    const auto catalogue = read_message_catalogue(mo_file(kMessages, big_endian));
    ASSERT_TRUE(catalogue.has_value()) << "big endian " << big_endian;
    const MessageCatalogue expected = {
        {"print command \"%s\"", "la orden de impresi\xC3\xB3n \"%s\""},
        {"1 second", "1 segundo"},
        {"%s file", "%s fichero"},  // plural forms: the first
    };
    EXPECT_EQ(*catalogue, expected) << "big endian " << big_endian;
  }
}

TEST(MessageCatalogue, AnEmptyCatalogueHasNoMessages) {
  const auto catalogue = read_message_catalogue(mo_file({}));
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_TRUE(catalogue->empty());
}

TEST(MessageCatalogue, RefusesBytesThatAreNoWholeCatalogue) {
  const std::string whole = mo_file(kMessages);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_FALSE(read_message_catalogue(whole.substr(0, cut)).has_value()) << "cut at " << cut;
  }
  std::string wrong_magic = whole;
  wrong_magic[0] = '\x00';
  EXPECT_FALSE(read_message_catalogue(wrong_magic).has_value());
  // A table entry that points past the end, and a count larger than the tables.
  std::string far_offset = whole;
  far_offset[28 + 8 + 4 + 3] = '\x7F';  // the second original's offset, its high byte
  EXPECT_FALSE(read_message_catalogue(far_offset).has_value());
  std::string too_many = whole;
  too_many[8] = '\x40';
  EXPECT_FALSE(read_message_catalogue(too_many).has_value());
}

// The catalogue that msgfmt compiles from po/es.po into the build, read as the systems without
// gettext read it.
TEST(MessageCatalogue, ReadsMsgfmtsOwnCatalogue) {
  std::ifstream file(DIPOLO_SPANISH_CATALOGUE, std::ios::binary);
  if (!file)
    GTEST_SKIP() << "no catalogue at " << DIPOLO_SPANISH_CATALOGUE << " (built with msgfmt)";
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto catalogue = read_message_catalogue(bytes);
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_EQ(catalogue->at("Try 'dipolo --help' for more information.\n"),
            "Pruebe 'dipolo --help' para m\xC3\xA1s informaci\xC3\xB3n.\n");
  EXPECT_EQ(catalogue->at("print command \"%s\""), "la orden de impresi\xC3\xB3n \"%s\"");
  EXPECT_EQ(catalogue->count(""), 0U);  // the header is no message
}

// The languages a run wants, in gettext's order, and the catalogue of the first that has one.
TEST(WantedLanguages, AreTheOnesGettextLooksFor) {
  using V = std::vector<std::string>;
  EXPECT_EQ(wanted_languages("", "es_ES.UTF-8"), (V{"es_ES", "es"}));
  EXPECT_EQ(wanted_languages("", "es"), (V{"es"}));
  EXPECT_EQ(wanted_languages("fr:es", "en_US.UTF-8"), (V{"fr", "es", "en_US", "en"}));
  EXPECT_EQ(wanted_languages("es", "C"), V{});
  EXPECT_EQ(wanted_languages("es", "POSIX"), V{});
  EXPECT_EQ(wanted_languages("es", ""), V{});
  EXPECT_EQ(wanted_languages("es", "C.UTF-8"), (V{"es"}));
  EXPECT_EQ(wanted_languages("", "C.UTF-8"), V{});
  EXPECT_EQ(wanted_languages("", "de_DE@euro"), (V{"de_DE", "de"}));
  EXPECT_EQ(wanted_languages("es_AR::fr", "es_ES"), (V{"es_AR", "es", "fr", "es_ES", "es"}));
}

TEST(WantedLanguages, TheFirstCatalogueFoundUpToEnglishIsTaken) {
  const MessageCatalogue spanish{{"Hello", "Hola"}};
  std::vector<std::string> asked;
  auto read = [&](const std::string& language) -> std::optional<MessageCatalogue> {
    asked.push_back(language);
    if (language == "es") return spanish;
    return std::nullopt;
  };
  EXPECT_EQ(first_catalogue({"es_AR", "es", "fr"}, read), spanish);
  EXPECT_EQ(asked, (std::vector<std::string>{"es_AR", "es"}));
  asked.clear();
  // English ends the search: its texts are the program's own, though a Spanish one follows.
  EXPECT_EQ(first_catalogue({"en_GB", "es"}, read), MessageCatalogue{});
  EXPECT_EQ(asked, std::vector<std::string>{});
  EXPECT_EQ(translated(spanish, "Hello"), "Hola");
  EXPECT_EQ(translated(spanish, "Goodbye"), "Goodbye");
}

}  // namespace
}  // namespace dipolo
