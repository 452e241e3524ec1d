/*
 * Drives the XML reader's C interface through gtest. Each test writes a document into a temporary
 * directory, then calls Create, SetFileName, SetSearchElement and Init. For each lookup it calls
 * SetFetchElements, SetReturnCode and Read, and checks the values copied into the fetch elements'
 * szValue buffers. The fixture holds eight fetch elements named after the message fields and a
 * TempDir whose lifetime bounds the files. TearDown calls KVZPXmlTerm before dropping the
 * directory, so every test ends with the reader terminated.
 */
#include "kvzp_xmlreader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kvzp_test_support.h"

namespace {

// Fails the build if the fetch element struct changes size; the tests fill its szName and szValue
// arrays directly.
static_assert(sizeof(KVZP_XML_FETCH_ELEMENT) == 1128, "fetch element layout");

// Names of the eight fields every Record carries; elements_[i] is named kFieldNames[i], so
// Value(3) is always msgText and Value(4) is msgSrc.
const char* const kFieldNames[8] = {"msgPrefix", "msgNumber", "msgSuffix", "msgText",
                                    "msgSrc", "msgExplanation", "msgSystemAction",
                                    "msgUserResponse"};

using kvzp_test::U16;

// Builds one message record whose retCode and msgNumber both hold key, so a query for that number
// finds the record and msgNumber echoes the key back; extra lands inside the record after the
// eight fields, for example a second msgText.
std::string Record(const std::string& key, const std::string& text, const std::string& extra = "") {
  return "<message><retCode>" + key + "</retCode><msgPrefix>UJX</msgPrefix><msgNumber>" + key +
         "</msgNumber><msgSuffix>E</msgSuffix><msgText>" + text +
         "</msgText><msgSrc>Framework</msgSrc><msgExplanation>Expl</msgExplanation>"
         "<msgSystemAction>Stops</msgSystemAction><msgUserResponse>Retry</msgUserResponse>" +
         extra + "</message>\n";
}

class XmlReaderTest : public ::testing::Test {
 protected:
  // Copies each field name with its terminating zero (k runs up to and including n.size()) into
  // szName, and empties each szValue so a field the reader does not fill reads as an empty string.
  void SetUp() override {
    temp_ = std::make_unique<kvzp_test::TempDir>("kvzpxml");
    dir_ = temp_->Path();
    for (int i = 0; i < 8; ++i) {
      std::u16string n = U16(kFieldNames[i]);
      for (size_t k = 0; k <= n.size(); ++k) elements_[i].szName[k] = k < n.size() ? n[k] : 0;
      elements_[i].szValue[0] = 0;
    }
  }
  // Ends the reader's session before the temporary directory and its files are removed.
  void TearDown() override {
    KVZPXmlTerm();
    temp_.reset();
  }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = temp_->File(name);
    kvzp_test::WriteFile(path, content);
    return path;
  }

  // Create, file name, search element "retCode", init: the Init's answer.
  int Open(const std::string& path) {
    EXPECT_EQ(KVZPXmlCreate(), 0);
    std::u16string p = U16(path), key = u"retCode";
    EXPECT_EQ(KVZPXmlSetFileName(p.c_str()), 0);
    EXPECT_EQ(KVZPXmlSetSearchElement(key.c_str()), 0);
    // Only Init's code is returned; failures of the earlier calls are recorded by EXPECT_EQ
    // without stopping the test, so tests that expect Init to fail still have the setup calls
    // checked.
    return KVZPXmlInit();
  }

  // Registers the same eight elements again before each lookup, then sets the key and reads; the
  // first nonzero code is returned, so a refused SetFetchElements or SetReturnCode shows its own
  // code rather than Read's.
  int Query(int32_t code) {
    int rc = KVZPXmlSetFetchElements(elements_, 8);
    if (rc != 0) return rc;
    rc = KVZPXmlSetReturnCode(code);
    if (rc != 0) return rc;
    return KVZPXmlRead();
  }

  // Reads szValue up to its first zero, so the reader must terminate every value it writes; the
  // long-field test prefills the buffers to check this.
  std::u16string Value(int i) const { return std::u16string(elements_[i].szValue); }

  std::unique_ptr<kvzp_test::TempDir> temp_;
  std::string dir_;
  KVZP_XML_FETCH_ELEMENT elements_[8];
};

// Record 72 is found although record 1 comes first, and the trailing space of its text is kept; a
// second query after the same Init then finds the earlier record 1.
TEST_F(XmlReaderTest, ReadsAllEightFieldsOfTheKeyedRecord) {
  std::string path = Write("m.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messages>\n" +
                                        Record("1", "First") + Record("72", "Seventy-two ") +
                                        "</messages>\n");
  ASSERT_EQ(Open(path), 0);
  ASSERT_EQ(Query(72), 0);
  const char16_t* expected[8] = {u"UJX",   u"72",   u"E",     u"Seventy-two ",
                                 u"Framework", u"Expl", u"Stops", u"Retry"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Value(i), expected[i]) << kFieldNames[i];
  ASSERT_EQ(Query(1), 0);
  EXPECT_EQ(Value(3), u"First");
}

// After a hit on key 5, a miss on key 6 returns KVZP_XML_RC_READ and leaves the values of the hit
// in place; a negative key with no record misses the same way.
TEST_F(XmlReaderTest, MissingRecordAnswers1258AndLeavesValues) {
  std::string path = Write("m.xml", "<messages>" + Record("5", "Five") + "</messages>");
  ASSERT_EQ(Open(path), 0);
  ASSERT_EQ(Query(5), 0);
  EXPECT_EQ(Query(6), KVZP_XML_RC_READ);
  EXPECT_EQ(Value(3), u"Five");
  EXPECT_EQ(Query(-5), KVZP_XML_RC_READ);
}

// The five predefined entities, decimal and hex character references, a CDATA section kept
// verbatim, and UTF-8 characters of two, three and four bytes all arrive as UTF-16; the four-byte
// emoji becomes a surrogate pair.
TEST_F(XmlReaderTest, EntitiesCdataAndNonAsciiText) {
  std::string text =
      "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#233;&#x20AC; <![CDATA[<raw & text>]]> "
      "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80";
  std::string path = Write("m.xml", "<messages>" + Record("7", text) + "</messages>");
  ASSERT_EQ(Open(path), 0);
  ASSERT_EQ(Query(7), 0);
  EXPECT_EQ(Value(3), u"a & b <c> \"d\" 'e' \u00E9\u20AC <raw & text> Gr\u00F6\u00DFe \u2713 \U0001F600");
}

// The byte E9 is decoded according to the declared ISO-8859-1 encoding and yields U+00E9, not
// invalid UTF-8.
TEST_F(XmlReaderTest, OtherEncodingsAreDecoded) {
  std::string path = Write("m.xml",
                           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><messages>" +
                               Record("3", "caf\xE9") + "</messages>");
  ASSERT_EQ(Open(path), 0);
  ASSERT_EQ(Query(3), 0);
  EXPECT_EQ(Value(3), u"caf\u00E9");
}

// Values are cut at 512 UTF-16 units with a terminator after them, and a surrogate pair that would
// straddle the limit is dropped whole; with 510 units before the pair, the pair fills units 511
// and 512 exactly and only the final b is lost.
TEST_F(XmlReaderTest, LongFieldsAreCutTo512UnitsNeverInsideAPair) {
  struct Case {
    std::string text;
    std::u16string expected;
  } cases[] = {
      {std::string(512, 'x'), std::u16string(512, u'x')},
      {std::string(5000, 'y'), std::u16string(512, u'y')},
      // The pair would take units 512 and 513: it is left out.
      {std::string(511, 'a') + "\xF0\x9F\x98\x80", std::u16string(511, u'a')},
      {std::string(510, 'a') + "\xF0\x9F\x98\x80" + "b", std::u16string(510, u'a') + u"\U0001F600"},
      // Three-byte characters: the byte limit of the parse never cuts below 512 units.
      {[] {
         // 700 three-byte euro signs make 2100 bytes of UTF-8 but only 700 UTF-16 units, of which
         // the first 512 are kept.
         std::string s;
         for (int i = 0; i < 700; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       std::u16string(512, u'\u20AC')},
  };
  // Case i is stored under key 100 + i, so each case has its own record in the same file.
  std::string body = "<messages>";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    body += Record(std::to_string(100 + i), cases[i].text);
  std::string path = Write("m.xml", body + "</messages>");
  ASSERT_EQ(Open(path), 0);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Prefills every value buffer with '#', so a value the reader left unterminated would show
    // extra '#' units instead of passing on text from the previous case.
    for (auto& e : elements_) std::fill(std::begin(e.szValue), std::end(e.szValue), u'#');
    ASSERT_EQ(Query(static_cast<int32_t>(100 + i)), 0);
    EXPECT_EQ(Value(3), cases[i].expected) << i;
    // msgSrc follows msgText in the record and must still read whole after the long msgText was
    // cut.
    EXPECT_EQ(Value(4), u"Framework");
  }
}

// Records sit two levels below the root and carry only some fields. The key text is trimmed and
// read as a number, so 0042 matches 42, and a minus sign is accepted. Of two msgText children the
// first wins, and of two records keyed 8 the first in the file wins. Child markup is dropped from
// a value while its text is kept, the key may follow the fields, and an empty element with an
// attribute yields an empty value.
TEST_F(XmlReaderTest, KeysFieldsAndRecordShapes) {
  std::string body =
      "<root><group>"
      "<message><retCode>\n  0042 \n</retCode><msgText>padded key</msgText></message>"
      "<message><retCode>-3</retCode><msgText>negative</msgText></message>"
      "<message><retCode>abc</retCode><msgText>not a number</msgText></message>"
      "<message><retCode>99999999999</retCode><msgText>too big</msgText></message>"
      "<message><retCode>8</retCode><msgText>first</msgText><msgText>second</msgText></message>"
      "<message><retCode>8</retCode><msgText>duplicate</msgText></message>"
      "<message><msgText>nested <b>bold</b> text</msgText><retCode>9</retCode>"
      "<msgSrc attr=\"x\"></msgSrc></message>"
      "</group></root>";
  std::string path = Write("m.xml", body);
  ASSERT_EQ(Open(path), 0);
  ASSERT_EQ(Query(42), 0);
  EXPECT_EQ(Value(3), u"padded key");
  EXPECT_EQ(Value(0), u"");  // field the record lacks
  ASSERT_EQ(Query(-3), 0);
  EXPECT_EQ(Value(3), u"negative");
  ASSERT_EQ(Query(8), 0);
  EXPECT_EQ(Value(3), u"first");
  ASSERT_EQ(Query(9), 0);
  EXPECT_EQ(Value(3), u"nested bold text");
  EXPECT_EQ(Value(4), u"");
  // Neither abc nor the 11-digit key is taken as key 0, so 0 finds no record.
  EXPECT_EQ(Query(0), KVZP_XML_RC_READ);
}

// A file that the reader indexes in its quick pass and the same records in
// a file that needs expat (an attribute on the root) answer alike.
TEST_F(XmlReaderTest, QuickAndFullReadsAnswerAlike) {
  // Record 2 carries a second msgText through extra and is followed by a duplicate 2. Records 3
  // and 4 each hold a nested record. Record 6 has a non-numeric key child before its real key,
  // record 7 has its key one level below the record, and record 8 has a padded key, a multi-line
  // value and a self-closing msgSrc.
  std::string body =
      Record("1", "one &amp; &#233;") + Record("2", "two", "<msgText>second text</msgText>") +
      Record("2", "duplicate") +
      "<message><retCode>3</retCode><message><retCode>3</retCode><msgText>inner</msgText></message>"
      "<msgText>outer</msgText></message>"
      "<message><retCode>4</retCode><message><retCode>5</retCode><msgText>five</msgText></message>"
      "<msgText>four</msgText></message>"
      "<message><retCode>x</retCode><retCode>6</retCode><msgText>second key</msgText></message>"
      "<message><a><retCode>7</retCode></a><msgText>deeper key</msgText></message>"
      "<message><retCode> 8 </retCode><msgText>multi\nline \xE2\x9C\x93</msgText><msgSrc/></message>";
  std::string quick = Write("quick.xml", "<?xml version=\"1.0\"?>\n<messages>" + body + "</messages>");
  std::string full = Write("full.xml", "<?xml version=\"1.0\"?>\n<messages kind=\"x\">" + body + "</messages>");
  struct Answer {
    int rc;
    std::vector<std::u16string> values;
  };
  // Runs keys 0 to 9 against one file and keeps each query's code and all eight values; values are
  // emptied before each query, so a miss records empty strings rather than the previous hit's
  // text.
  auto answers = [&](const std::string& path) {
    std::vector<Answer> out;
    EXPECT_EQ(Open(path), 0) << path;
    for (int32_t key = 0; key <= 9; ++key) {
      for (auto& e : elements_) e.szValue[0] = 0;
      Answer a{Query(key), {}};
      for (int i = 0; i < 8; ++i) a.values.push_back(Value(i));
      out.push_back(a);
    }
    return out;
  };
  // Each call to answers calls Create again through Open, which starts the reader over on the
  // second file.
  std::vector<Answer> a = answers(quick), b = answers(full);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].rc, b[k].rc) << "key " << k;
    EXPECT_EQ(a[k].values, b[k].values) << "key " << k;
  }
  EXPECT_EQ(a[1].values[3], u"one & \u00E9");
  EXPECT_EQ(a[2].values[3], u"two");
  // Both the outer and the nested record are keyed 3, and the answer is the nested record's own
  // text.
  EXPECT_EQ(a[3].values[3], u"inner");
  // Key 4 answers with its own msgText, not the nested record's five, which is still reachable
  // under key 5.
  EXPECT_EQ(a[4].values[3], u"four");
  EXPECT_EQ(a[5].values[3], u"five");
  EXPECT_EQ(a[6].rc, KVZP_XML_RC_READ) << "only the first key child counts";
  EXPECT_EQ(a[7].rc, 0) << "the key's parent is the record";
  // The element found for key 7 is a, which has no msgText child, so the value is empty.
  EXPECT_EQ(a[7].values[3], u"");
  EXPECT_EQ(a[8].values[3], u"multi\nline \u2713");
  EXPECT_EQ(a[9].rc, KVZP_XML_RC_READ);
}

// Each malformed document, including those whose DOCTYPE declares entities or names an external
// subset, makes Init return KVZP_XML_RC_INIT; a missing path and a directory fail the same way.
TEST_F(XmlReaderTest, BadFilesFailInit) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"unclosed", "<messages>" + Record("1", "x")},
      {"mismatched", "<messages><message><retCode>1</retCode></msg></messages>"},
      {"empty", ""},
      {"text only", "just text"},
      {"bad entity", "<messages>" + Record("1", "&nosuch;") + "</messages>"},
      {"bad utf8", "<messages>" + Record("1", "\xC3\x28") + "</messages>"},
      {"internal entity",
       "<!DOCTYPE m [<!ENTITY e \"boom\">]><messages>" + Record("1", "&e;") + "</messages>"},
      {"external entity",
       "<!DOCTYPE m [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><messages>" + Record("1", "&e;") +
           "</messages>"},
      {"external subset", "<!DOCTYPE m SYSTEM \"x.dtd\"><messages>" + Record("1", "&e;") + "</messages>"},
  };
  // Each case overwrites bad.xml, and Open calls Create again before loading it.
  for (const auto& c : cases) {
    std::string path = Write("bad.xml", c.content);
    EXPECT_EQ(Open(path), KVZP_XML_RC_INIT) << c.name;
    // After a failed Init, a lookup is refused at Read even with valid fetch elements and key.
    EXPECT_EQ(Query(1), KVZP_XML_RC_READ) << c.name;
  }
  EXPECT_EQ(Open(dir_ + "/missing.xml"), KVZP_XML_RC_INIT);
  EXPECT_EQ(Open(dir_), KVZP_XML_RC_INIT);  // a directory
}

// Before Create, every setter, Init and Read return their own error code while Term returns 0.
// After Create, null, empty and ill-formed names are refused, as are a null element list, counts
// of 0 or -1, and a name with no terminator within szName.
TEST_F(XmlReaderTest, CallOrderAndArgumentChecks) {
  std::u16string name = U16(Write("m.xml", "<m>" + Record("1", "x") + "</m>"));
  std::u16string key = u"retCode";
  // A high surrogate with no low surrogate after it is not valid UTF-16, so both text setters
  // refuse it.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // Nothing created yet.
  EXPECT_EQ(KVZPXmlSetFileName(name.c_str()), KVZP_XML_RC_FILE_NAME);
  EXPECT_EQ(KVZPXmlSetSearchElement(key.c_str()), KVZP_XML_RC_SEARCH_ELEMENT);
  EXPECT_EQ(KVZPXmlInit(), KVZP_XML_RC_INIT);
  EXPECT_EQ(KVZPXmlSetFetchElements(elements_, 8), KVZP_XML_RC_FETCH_ELEMENTS);
  EXPECT_EQ(KVZPXmlSetReturnCode(1), KVZP_XML_RC_RETURN_CODE);
  EXPECT_EQ(KVZPXmlRead(), KVZP_XML_RC_READ);
  EXPECT_EQ(KVZPXmlTerm(), 0);

  ASSERT_EQ(KVZPXmlCreate(), 0);
  EXPECT_EQ(KVZPXmlInit(), KVZP_XML_RC_INIT);  // no file name, no search element
  EXPECT_EQ(KVZPXmlSetFileName(nullptr), KVZP_XML_RC_FILE_NAME);
  EXPECT_EQ(KVZPXmlSetFileName(u""), KVZP_XML_RC_FILE_NAME);
  EXPECT_EQ(KVZPXmlSetFileName(lone), KVZP_XML_RC_FILE_NAME);
  EXPECT_EQ(KVZPXmlSetSearchElement(nullptr), KVZP_XML_RC_SEARCH_ELEMENT);
  EXPECT_EQ(KVZPXmlSetSearchElement(lone), KVZP_XML_RC_SEARCH_ELEMENT);
  EXPECT_EQ(KVZPXmlSetFetchElements(nullptr, 8), KVZP_XML_RC_FETCH_ELEMENTS);
  EXPECT_EQ(KVZPXmlSetFetchElements(elements_, 0), KVZP_XML_RC_FETCH_ELEMENTS);
  EXPECT_EQ(KVZPXmlSetFetchElements(elements_, -1), KVZP_XML_RC_FETCH_ELEMENTS);
  // szName is filled to its end with 'n', leaving no terminator anywhere in the array.
  KVZP_XML_FETCH_ELEMENT unterminated;
  std::fill(std::begin(unterminated.szName), std::end(unterminated.szName), u'n');
  EXPECT_EQ(KVZPXmlSetFetchElements(&unterminated, 1), KVZP_XML_RC_FETCH_ELEMENTS);

  // The reader keeps its own copies of the texts.
  std::u16string nameCopy = name, keyCopy = key;
  ASSERT_EQ(KVZPXmlSetFileName(nameCopy.c_str()), 0);
  ASSERT_EQ(KVZPXmlSetSearchElement(keyCopy.c_str()), 0);
  // Overwriting both caller buffers before Init would break the later lookup if the reader had
  // kept the caller's pointers.
  std::fill(nameCopy.begin(), nameCopy.end(), u'z');
  std::fill(keyCopy.begin(), keyCopy.end(), u'z');
  EXPECT_EQ(KVZPXmlRead(), KVZP_XML_RC_READ);  // not read yet
  ASSERT_EQ(KVZPXmlInit(), 0);
  EXPECT_EQ(KVZPXmlRead(), KVZP_XML_RC_READ);  // no fetch elements yet
  // Query supplies the fetch elements that the bare Read lacked, after which key 1 is found.
  EXPECT_EQ(Query(1), 0);
  EXPECT_EQ(Value(3), u"x");

  // A second create starts over.
  ASSERT_EQ(KVZPXmlCreate(), 0);
  // Create after a successful Init drops the loaded document, so Read fails again until a new
  // Init.
  EXPECT_EQ(KVZPXmlRead(), KVZP_XML_RC_READ);
  EXPECT_EQ(KVZPXmlTerm(), 0);
  // A second Term with no reader still returns 0.
  EXPECT_EQ(KVZPXmlTerm(), 0);
}

// Any element name can serve as the key. A fetch list can name fewer than eight fields and include
// the key element itself, whose text is then returned.
TEST_F(XmlReaderTest, AnotherSearchElementAndSubsetOfFields) {
  std::string path = Write("m.xml", "<list><item><id>4</id><label>four</label></item></list>");
  ASSERT_EQ(KVZPXmlCreate(), 0);
  std::u16string p = U16(path);
  ASSERT_EQ(KVZPXmlSetFileName(p.c_str()), 0);
  ASSERT_EQ(KVZPXmlSetSearchElement(u"id"), 0);
  ASSERT_EQ(KVZPXmlInit(), 0);
  // The empty braces zero each szName, so copying the name's characters without a terminator still
  // leaves them terminated.
  KVZP_XML_FETCH_ELEMENT e[2] = {};
  std::u16string label = u"label", id = u"id";
  std::copy(label.begin(), label.end(), e[0].szName);
  std::copy(id.begin(), id.end(), e[1].szName);
  ASSERT_EQ(KVZPXmlSetFetchElements(e, 2), 0);
  ASSERT_EQ(KVZPXmlSetReturnCode(4), 0);
  ASSERT_EQ(KVZPXmlRead(), 0);
  EXPECT_EQ(std::u16string(e[0].szValue), u"four");
  EXPECT_EQ(std::u16string(e[1].szValue), u"4");
}

}  // namespace
