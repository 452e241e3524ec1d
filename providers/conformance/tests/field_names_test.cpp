// A field definition names one field. A definition given a second, other
// name (two NAME items in one entry, or an entry of the same FLDDEF number
// right after it, as a copied entry left unnumbered) is refused before any
// provider starts, naming both names: the first name would otherwise be
// left to no definition and its column go out unmasked. A repeated number
// that only continues the definition, and the same name again, mask as the
// definition written once does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

struct Provider {
  const char* name;
  std::u16string head;   // the options before the field definitions
  std::u16string rest;   // a definition's items after its name
  std::string value;     // a value it masks
};

const Provider kProviders[] = {
    {"CCN", u"PROVIDER=CCN", u"DT=VARCHAR, LEN=20", "4111111111111111"},
    {"AFF", u"PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\"", u"DT=VARCHAR_SZ, LEN=20", "Anna Secret"},
    {"NID", u"PROVIDER=NID, SWITCH=ES", u"DT=VARCHAR, LEN=20", "1234567L"},
    {"EML", u"PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED=\"777\"", u"DT=VARCHAR, LEN=40",
     "secret@corp.example.com"},
    {"AGE", u"PROVIDER=AGE, YEAR=-2, SRCDF=\"%YYYY-%MM-%DD\"", u"DT=DATETIME_VARCHAR, LEN=20", "1970-01-15"},
};

TEST(FieldNames, ADefinitionGivenASecondNameIsRefused) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const Provider& p : kProviders) {
    const std::u16string a = u"FLDDEF1=(NAME=A, " + p.rest + u")";
    const struct {
      const char* what;
      std::u16string fields;
      std::u16string names;  // the names token
    } refused[] = {
        {"the number repeated", a + u", FLDDEF1=(NAME=B, " + p.rest + u")", u"A and B"},
        {"two names in one entry", u"FLDDEF1=(NAME=A, NAME=B, " + p.rest + u")", u"A and B"},
        {"a name after the other items", u"FLDDEF1=(" + p.rest + u", NAME=A), FLDDEF1=(NAME=\"B\")", u"A and B"},
        {"after a second field", u"FLDDEF2=(NAME=Z, " + p.rest + u"), " + a + u", FLDDEF1=(NAME=B)", u"A and B"},
    };
    for (const auto& r : refused) {
      SCOPED_TRACE(std::string(p.name) + ", " + r.what);
      kvzp_host::SpecInstance instance;
      EXPECT_EQ(7055, instance.Start(p.head + u", " + r.fields, true, LibDir()));
      EXPECT_EQ(7055, instance.generateRc);
      EXPECT_FALSE(instance.started);
      EXPECT_EQ(0, instance.handle);
      ASSERT_EQ(1u, instance.errors.size());
      const ErrorRecord& e = instance.errors[0];
      EXPECT_EQ(7055, e.code);
      EXPECT_EQ(u"FLDDEF1", e.Token(KVZP_TOKID_PARMKEY));
      EXPECT_EQ(r.names, e.Token(KVZP_TOKID_COL_LIST));
      EXPECT_NE(std::string::npos, e.text.find("UJX2970E: Field definition FLDDEF1 is given two names, " +
                                               kvzp_host::Utf8(r.names) + "; a field definition names one field"))
          << e.text;
    }

    // Accepted: the same as the definition written once.
    const std::u16string once = p.head + u", " + a;
    const SpecResult want = run.Run(once, {{p.value}});
    ASSERT_TRUE(want.Ok()) << p.name;
    ASSERT_EQ(1u, want.rows.size());
    EXPECT_NE(p.value, want.rows[0][0]) << p.name << ": masked";
    const std::u16string accepted[] = {
        p.head + u", FLDDEF1=(NAME=A), FLDDEF1=(" + p.rest + u")",
        p.head + u", FLDDEF1=(NAME=A, NAME=A, " + p.rest + u")",
        p.head + u", FLDDEF1=(NAME=A, " + p.rest + u"), FLDDEF1=(NAME=a)",
        p.head + u", FLDDEF1=(NAME=A, " + p.rest + u"), FLDDEF1=(NAME=\"a\")",
        p.head + u", FLDDEF1=(NAME=A, DT=CHAR, LEN=3), FLDDEF1=(NAME=A, " + p.rest + u")",
    };
    for (const std::u16string& spec : accepted) {
      SCOPED_TRACE(kvzp_host::Utf8(spec));
      const SpecResult got = run.Run(spec, {{p.value}});
      ASSERT_TRUE(got.Ok());
      ASSERT_EQ(1u, got.fields.size());
      EXPECT_EQ(want.rows, got.rows);
    }
  }
}

}  // namespace
