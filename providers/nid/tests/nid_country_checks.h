// Checks the country tests share: a table of values with the status each
// must end with, the keep-the-source rule over refused values, and start-up
// failures in their order.
#ifndef KVZP_NID_COUNTRY_CHECKS_H
#define KVZP_NID_COUNTRY_CHECKS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nid_test_instance.h"

namespace nid_test {

struct FormCase {
  std::string value;
  bool validate;
  int32_t status;  // 0: masked and written
};

inline void ExpectForms(const Country& country, const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.value + (c.validate ? " validated" : ""));
    const Outcome m = RunValues(country, {c.value}, c.validate ? Validating() : Options{})[0];
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.rowError, c.status != 0);
    EXPECT_EQ(m.written, c.status == 0);
  }
}

// With validation and KVZP_FLAG_IGNORE_INVALID each value ends with its
// code, the source (with its terminator) in the destination and the row's
// error flag clear.
inline void ExpectSourceKept(const Country& country, const std::vector<std::string>& values,
                             const std::vector<int32_t>& codes) {
  Options ignore = Validating();
  ignore.blockFlags |= KVZP_FLAG_IGNORE_INVALID;
  const std::vector<Outcome> kept = RunValues(country, values, ignore);
  ASSERT_EQ(kept.size(), codes.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(kept[i].status, codes[i]);
    EXPECT_FALSE(kept[i].rowError);
    EXPECT_STREQ(kept[i].out.c_str(), values[i].c_str());
  }
}

struct StartCase {
  int32_t format, separator, code;
};

// Each operand pair fails start-up with its code, then the country's
// start-up failure, then 4353; the entry carries the country and, for
// 4360, the separator kind.
inline void ExpectStartFailures(const Country& country, int32_t startFailure, const std::u16string& countryName,
                                const std::vector<StartCase>& cases) {
  for (const StartCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.separator));
    Instance inst(KVZP_DT_VARCHAR_SZ, country.literal);
    inst.Operand(country.formatOperand, c.format).Operand(country.separatorOperand, c.separator);
    EXPECT_EQ(inst.Start(), 4353);
    EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{c.code, startFailure, 4353}));
    std::vector<ErrorRecord> e = inst.Errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), countryName);
    if (c.code == 4360) {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_SEP), U16(std::to_string(c.separator)));
    }
    EXPECT_EQ(inst.Block().pProviderBlock, nullptr);
  }
}

}  // namespace nid_test

#endif
