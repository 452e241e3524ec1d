// The quick pass of the record index against expat: whatever the quick pass
// accepts, expat accepts too, with the same records at the same bytes.
#include "kvzp_xmlindex.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "kvzp_test_support.h"

namespace {

using kvzp_xml::DocumentIndex;
using kvzp_xml::IndexPlain;
using kvzp_xml::IndexWithExpat;

// Builds one record: `retCode` is a direct child of `message`, so `message` is the record, and the
// key text goes in verbatim so callers can pass blanks, signs or non-numbers.
std::string Record(const std::string& key, const std::string& text) {
  return "<message>\n  <retCode>" + key + "</retCode>\n  <msgPrefix>UJX</msgPrefix>\n  <msgText>" + text +
         "</msgText>\n</message>\n";
}

// Wraps a body in a declaration, a comment and a `messages` root, so both passes should set
// prologEnd to the byte where `<messages>` starts.
std::string Messages(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<messages>\n" + body + "</messages>\n";
}

// Plain accepted: expat agrees. Returns whether the quick pass took it.
bool Agree(const std::string& doc, const std::string& label) {
  // Both passes use "retCode" as the search element; a refusal by the quick pass ends the check
  // with false, since refusing only hands the document to expat.
  DocumentIndex plain, full;
  bool quick = IndexPlain(doc, "retCode", &plain);
  bool expat = IndexWithExpat(doc, "retCode", &full);
  if (!quick) return false;
  EXPECT_TRUE(expat) << "the quick pass accepted what expat refuses: " << label;
  // Expat's refusal is already recorded as a failure; true still reports that the quick pass took
  // the document.
  if (!expat) return true;
  EXPECT_EQ(plain.prologEnd, full.prologEnd) << label;
  EXPECT_EQ(plain.records.size(), full.records.size()) << label;
  // Both indexes hold records sorted by key, one per key, so comparing position by position checks
  // keys and byte ranges alike; bounding by both sizes keeps a size mismatch from reading past
  // either vector.
  for (size_t i = 0; i < plain.records.size() && i < full.records.size(); ++i) {
    EXPECT_EQ(plain.records[i].key, full.records[i].key) << label;
    EXPECT_EQ(plain.records[i].begin, full.records[i].begin) << label;
    EXPECT_EQ(plain.records[i].end, full.records[i].end) << label;
  }
  return true;
}

// Every case must be taken by the quick pass with expat's records; keys such as "abc", "" or
// 99999999999 (above 2147483647) do not parse, yet their documents are still accepted, just
// without that record.
TEST(XmlIndex, PlainDocumentsTakeTheQuickPassWithExpatsRecords) {
  // Both records have key 1; the inner end tag comes first, so the inner record wins and both
  // passes must agree on its byte range.
  std::string nested = "<message><retCode>1</retCode><message><retCode>1</retCode><msgText>inner</msgText>"
                       "</message><msgText>outer</msgText></message>";
  // With the header's 512 units the text cap is 4 × 513 = 2052 bytes: "key at the cap" is 2051
  // blanks plus "7", exactly 2052 bytes, while "long blank key" runs to 3001.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"typical", Messages(Record("1", "One") + Record("72", "Seventy-two"))},
      {"byte order mark", "\xEF\xBB\xBF" + Messages(Record("3", "x"))},
      {"bare", "<m>" + Record("3", "x") + "</m>"},
      {"declaration forms", "<?xml version='1.0' standalone='yes' ?><m>" + Record("3", "x") + "</m>"},
      {"lower-case encoding", "<?xml version=\"1.0\" encoding=\"utf-8\"?><m>" + Record("3", "x") + "</m>"},
      {"comments around", "<!-- a - b --><m><!--c-->" + Record("3", "x") + "</m><!-- d -->\n"},
      {"references", Messages(Record("5", "a &amp; b &lt;c&gt; &quot;&apos; &#233;&#x20AC;&#x1F600; ]] >"))},
      {"multibyte text", Messages(Record("6", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80 \xC2\x85"))},
      {"key shapes", Messages(Record("\n  0042 \n", "padded") + Record("-3", "negative") + Record("abc", "nan") +
                              Record("99999999999", "big") + Record("", "empty") + Record("+7", "plus"))},
      {"empty key element", "<m><message><retCode/><msgText>x</msgText></message></m>"},
      {"duplicate keys", Messages(Record("8", "first") + Record("8", "second"))},
      {"nested records", "<m>" + nested + "</m>"},
      {"record as root", Record("9", "root")},
      {"second key child", "<m><message><retCode>x</retCode><retCode>4</retCode></message></m>"},
      {"key deeper down", "<m><message><a><retCode>4</retCode></a></message></m>"},
      {"empty elements and end-tag blanks", "<m><message><retCode>2</retCode><msgSrc/><x ></x ></message></m >"},
      {"long blank key", "<m><message><retCode>" + std::string(3000, ' ') + "7</retCode></message></m>"},
      {"key at the cap", "<m><message><retCode>" + std::string(2051, ' ') + "7</retCode></message></m>"},
      {"names", "<a:b><_x.y-z><message><retCode>1</retCode></message></_x.y-z></a:b>"},
  };
  // Agree returns false only when the quick pass refuses, so this fails on each case left to
  // expat.
  for (const auto& c : cases) EXPECT_TRUE(Agree(c.second, c.first)) << "not taken quickly: " << c.first;
}

// Each case here must be refused by the quick pass: some are well-formed but outside its plain
// subset (attributes, CDATA, a doctype, another encoding), the rest are not well-formed for either
// pass.
TEST(XmlIndex, EverythingElseIsLeftToExpat) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"attributes", "<m a=\"1\">" + Record("1", "x") + "</m>"},
      {"cdata", Messages(Record("1", "<![CDATA[x]]>"))},
      {"doctype", "<!DOCTYPE m><m>" + Record("1", "x") + "</m>"},
      {"processing instruction", "<?pi x?><m>" + Record("1", "x") + "</m>"},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><m>" + Record("1", "caf\xE9") + "</m>"},
      {"carriage return in a key", "<m>" + Record("1\r", "x") + "</m>"},
      {"reference in a key", "<m>" + Record("&#49;", "x") + "</m>"},
      {"markup in a key", "<m>" + Record("1<!--c-->2", "x") + "</m>"},
      {"non-ASCII name", "<m\xC3\xA9>" + Record("1", "x") + "</m\xC3\xA9>"},
      {"utf-16", std::string("\xFF\xFE<\0m\0>\0<\0/\0m\0>\0", 16)},
      // Not well-formed.
      {"unclosed", "<m>" + Record("1", "x")},
      {"mismatched", "<m><message><retCode>1</retCode></msg></m>"},
      {"empty", ""},
      {"text only", "just text"},
      {"text after the root", "<m/>x"},
      {"two roots", "<m/><m/>"},
      {"unknown entity", Messages(Record("1", "&nosuch;"))},
      {"bad references", Messages(Record("1", "&#0; &#xD800; &#X41; &#; &amp"))},
      {"overlong", Messages(Record("1", "\xC0\x80"))},
      {"surrogate", Messages(Record("1", "\xED\xA0\x80"))},
      {"not a character", Messages(Record("1", "\xEF\xBF\xBE"))},
      {"above the range", Messages(Record("1", "\xF4\x90\x80\x80"))},
      {"cut sequence", Messages(Record("1", "\xE2\x82"))},
      {"control character", Messages(Record("1", "a\x01" "b"))},
      {"nul", Messages(Record("1", std::string("a\0b", 3)))},
      {"cdata end in text", Messages(Record("1", "a]]>b"))},
      {"double hyphen in a comment", "<!-- a -- b --><m/>"},
      {"comment ending in a hyphen", "<!-- a ---><m/>"},
      {"blank after the bracket", "< m></m>"},
      {"blank in the end tag", "<m></ m>"},
      {"slash apart", "<m/ >"},
      {"declaration not first", " <?xml version=\"1.0\"?><m/>"},
      {"declaration without version", "<?xml encoding=\"UTF-8\"?><m/>"},
      {"declaration out of order", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><m/>"},
  };
  // Agree returns true when the quick pass accepts, which is the failure checked for here.
  for (const auto& c : cases) EXPECT_FALSE(Agree(c.second, c.first)) << "taken quickly: " << c.first;
}

// Random damage to a plain document: the quick pass never accepts what
// expat refuses, and agrees with it on what both accept.
TEST(XmlIndex, DamagedDocumentsNeverFoolTheQuickPass) {
  // The base mixes a byte order mark, references, 2-, 3- and 4-byte UTF-8, a padded key, a comment
  // inside text and a comment between records, so random edits land near many rules at once.
  const std::string base =
      "\xEF\xBB\xBF" + Messages(Record("1", "a &amp; b &#233; \xC3\xB6\xE2\x9C\x93\xF0\x9F\x98\x80") +
                                Record(" 2 ", "<!-- no -->") + "<!-- c -- d -->" + Record("3", "x"));
  // Markup characters, blanks with CR and NUL, and UTF-8 lead and continuation bytes, chosen so
  // edits hit what the quick pass checks.
  const char pieces[] = {'<', '>', '&', ';', '#', 'x', '/', '-', '!', '?', ']', ' ', '\r', '\n', '\0', '\x80',
                         '\xBF', '\xC3', '\xE2', '\xEF', '\xF0', '\xF4', 'a', '1', ':', '=', '"'};
  // A fixed seed makes each round reproduce, and the label names the round that failed.
  std::mt19937 rng(18);
  int quick = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string doc = base;
    // One to three edits, each replacing a byte, inserting one, or erasing 1 to 4 bytes at a
    // random position below the current size.
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % doc.size();
      char piece = pieces[rng() % sizeof pieces];
      switch (rng() % 3) {
        case 0: doc[at] = piece; break;
        case 1: doc.insert(doc.begin() + static_cast<long>(at), piece); break;
        default: doc.erase(at, 1 + rng() % 4); break;
      }
    }
    if (Agree(doc, "round " + std::to_string(round))) ++quick;
    // Stops at the first failure so one fault does not flood the output.
    if (HasFailure()) break;
  }
  // At least one damaged copy must still be taken quickly, or the rounds would test refusals only.
  EXPECT_GT(quick, 0);
}

TEST(XmlIndex, TheMessageFileTakesTheQuickPass) {
  // KVZP_TEST_LIBDIR must name the directory holding the message file; the test asserts rather
  // than skips when it is unset.
  const char* dir = getenv("KVZP_TEST_LIBDIR");
  ASSERT_NE(dir, nullptr);
  std::string doc = kvzp_test::ReadFile(std::string(dir) + "/KVZPErrMsgs_EN.xml");
  ASSERT_FALSE(doc.empty());
  EXPECT_TRUE(Agree(doc, "KVZPErrMsgs_EN.xml"));
  DocumentIndex index;
  ASSERT_TRUE(IndexPlain(doc, "retCode", &index));
  // The real file must go through the quick pass alone and yield more than 600 keyed records.
  EXPECT_GT(index.records.size(), 600u);
}

}  // namespace
