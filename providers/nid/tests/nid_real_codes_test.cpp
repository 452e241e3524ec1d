// Real birth places: Italian municipalities and foreign states, French
// communes and districts, accepted and masked with and without validation;
// codes that name nothing still refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvzp_types.h"
#include "nid_country_checks.h"
#include "nid_fr.h"
#include "nid_it.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Options;
using nid_test::Outcome;
using nid_test::Validating;

namespace {

// Each country is named by its switch and its format and separator operand ids, the form in which
// RunValues and ExpectForms take it.
const nid_test::Country kIT{u"IT", KVZP_OPR_NID_IT_FORMAT, KVZP_OPR_NID_IT_SEP};
const nid_test::Country kFR{u"FR", KVZP_OPR_NID_FR_FORMAT, KVZP_OPR_NID_FR_SEP};

// Codici fiscali of real birth places; check characters from python-stdnum.
struct ItalianPlace {
  const char* code;
  const char* place;
};
// There are 43 codes: regional towns, four foreign states whose place codes here start with Z, a
// suppressed municipality, a former state, and a code whose place digits are given as substitution
// letters. Every one is expected to be accepted and masked.
const ItalianPlace kItalianPlaces[] = {
    {"RSSMRA40A01G482S", "Pescara (Abruzzo)"},
    {"BNCGPP41B48A345V", "L'Aquila (Abruzzo)"},
    {"VRDLCU42C15G942G", "Potenza (Basilicata)"},
    {"FRRGLI43D22F052U", "Matera (Basilicata)"},
    {"RMNSFO44E41H224E", "Reggio di Calabria (Calabria)"},
    {"CLMFNC45H08C352A", "Catanzaro (Calabria)"},
    {"GLLMRC46L15F839D", "Napoli (Campania)"},
    {"CNTLRA47M62A783Y", "Benevento (Campania)"},
    {"MRNPLA48P01A944Y", "Bologna (Emilia-Romagna)"},
    {"RCCNNA49R08H223K", "Reggio nell'Emilia (Emilia-Romagna)"},
    {"RSSMRA50S55L424C", "Trieste (Friuli-Venezia Giulia)"},
    {"BNCGPP51T22L483I", "Udine (Friuli-Venezia Giulia)"},
    {"VRDLCU52A01H501C", "Roma (Lazio)"},
    {"FRRGLI53B48M082R", "Viterbo (Lazio)"},
    {"RMNSFO54C15D969Q", "Genova (Liguria)"},
    {"CLMFNC55D22E463P", "La Spezia (Liguria)"},
    {"GLLMRC56E41F205D", "Milano (Lombardia)"},
    {"CNTLRA57H08A794M", "Bergamo (Lombardia)"},
    {"MRNPLA58L15A271V", "Ancona (Marche)"},
    {"RCCNNA59M62B519F", "Campobasso (Molise)"},
    {"RSSMRA60P01L219K", "Torino (Piemonte)"},
    {"BNCGPP61R08A662H", "Bari (Puglia)"},
    {"VRDLCU62S55E506T", "Lecce (Puglia)"},
    {"FRRGLI63T22B354N", "Cagliari (Sardegna)"},
    {"RMNSFO64A01I452C", "Sassari (Sardegna)"},
    {"CLMFNC65B48G273Z", "Palermo (Sicilia)"},
    {"GLLMRC66C15C351C", "Catania (Sicilia)"},
    {"CNTLRA67D22D612H", "Firenze (Toscana)"},
    {"MRNPLA68E41E715P", "Lucca (Toscana)"},
    {"RCCNNA69H08A952J", "Bolzano (Trentino-Alto Adige)"},
    {"RSSMRA70L15L378H", "Trento (Trentino-Alto Adige)"},
    {"BNCGPP71M62G478A", "Perugia (Umbria)"},
    {"VRDLCU72P01L117R", "Terni (Umbria)"},
    {"FRRGLI73R08A326X", "Aosta (Valle d'Aosta)"},
    {"RMNSFO74S55L736A", "Venezia (Veneto)"},
    {"CLMFNC75T22L781K", "Verona (Veneto)"},
    {"GLLMRC76A01Z404P", "United States"},
    {"CNTLRA77B48Z110V", "France"},
    {"MRNPLA78C15Z112T", "Germany"},
    {"RCCNNA79D22Z600Z", "Argentina"},
    {"RSSMRA40A01A042A", "Acquarica del Capo, suppressed in 2019"},
    {"RSSMRA40A01Z135F", "Soviet Union, a former state"},
    {"VRDLCU62S55E5LSB", "Lecce with substitution letters"},
};

TEST(RealBirthPlaces, ItalianMunicipalitiesAndStatesAreAcceptedAndMasked) {
  std::vector<std::string> sources, masked;
  for (const ItalianPlace& p : kItalianPlaces) sources.push_back(p.code);
  // There are two passes, one plain and one validating. masked collects the outputs of both, so
  // the 43 sources yield 86 masked values.
  for (const Options& o : {Options{}, Validating()}) {
    const std::vector<Outcome> out = nid_test::RunValues(kIT, sources, o);
    ASSERT_EQ(out.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      // The trace label adds "validated" only when the option set carries block flags, which is
      // what tells the two passes apart in a failure message.
      SCOPED_TRACE(std::string(kItalianPlaces[i].place) + " " + sources[i] + (o.blockFlags ? " validated" : ""));
      EXPECT_EQ(out[i].status, 0);
      EXPECT_FALSE(out[i].rowError);
      ASSERT_TRUE(out[i].written);
      // Masking keeps the code's length at 16 characters and must change at least one character.
      ASSERT_EQ(out[i].out.size(), 16u);
      EXPECT_NE(out[i].out, sources[i]);
      masked.push_back(out[i].out);
    }
  }
  // The skip comes after the provider checks, so those checks still run on machines without
  // python3.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> all = sources;
  all.insert(all.end(), masked.begin(), masked.end());
  // The sources and every masked output are checked together. The script evaluates the expression
  // once for each v, and a non-zero result prints what it wrote.
  std::string output;
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.it import codicefiscale", "codicefiscale.is_valid(v)", all, &output),
            0)
      << output;
}

TEST(RealBirthPlaces, ItalianCodesThatNameNothingAreRefused) {
  // Same surname, name and date as an accepted code; only the place differs.
  std::vector<nid_test::FormCase> cases;
  // These place codes keep the shape of a municipality or foreign-state code, but
  // IsValidMunicipalityCode must return 0 for each of them.
  for (const char* place : {"Z999", "Z001", "Z099", "M999", "M310", "A000"}) {
    // The final '?' holds the check-character position. CheckCharCF receives the writable buffer,
    // and the code is then used as it stands.
    std::u16string code = U16(std::string("RSSMRA40A01") + place + "?");
    kvzp::nid::CheckCharCF(&code[0]);
    EXPECT_EQ(kvzp::nid::IsValidMunicipalityCode(U16(place).c_str()), 0) << place;
    // The place is refused with 4510 both with and without validation. French communes, by
    // contrast, are checked only when validation is asked for.
    for (bool validate : {false, true}) cases.push_back({Utf8(code), validate, 4510});
  }
  nid_test::ExpectForms(kIT, cases);
}

// INSEE numbers: sex, year, month, then the commune's official code (its
// department, 97 and the third digit for overseas), serial and key.
std::string Insee(const std::string& commune) {
  // The number is built from sex 1, year 72, month 06, the five-character commune and serial 123,
  // giving 13 characters. For Paris "75056" the first part is "1720675056123". That value mod 97
  // is 35, so the key is 62 and the result is "172067505612362".
  std::string first13 = "1720" "6" + commune + "123";
  std::string digits = first13;
  // For Corsica the letter at index 6 counts as 0 for the key only. "2A004" is keyed as
  // "1720620004123", while the returned number keeps the letter.
  if (digits[6] == 'A' || digits[6] == 'B') digits[6] = '0';
  // strtoull reads all 13 digits, and the key is 97 minus the remainder, written as two digits by
  // %02d.
  const int key = 97 - static_cast<int>(strtoull(digits.c_str(), nullptr, 10) % 97);
  char k[3];
  snprintf(k, sizeof k, "%02d", key);
  return first13 + k;
}

// The list holds 15 named communes, followed by 20 Paris, 9 Lyon and 16 Marseille district codes,
// 60 in all.
std::vector<std::string> FrenchCommunes() {
  std::vector<std::string> communes = {
      "75056",  // Paris
      "69123",  // Lyon
      "13055",  // Marseille
      "2A004",  // Ajaccio
      "2B033",  // Bastia
      "97411",  // Saint-Denis, La Reunion
      "97105",  // Basse-Terre, Guadeloupe
      "97611",  // Mamoudzou, Mayotte
      "33063",  // Bordeaux
      "59350",  // Lille
      "31555",  // Toulouse
      "67482",  // Strasbourg
      "06088",  // Nice
      "01039",  // Beon, a delegated commune
      "02300",  // Fargniers, an associated commune
  };
  // Five characters plus the terminator. Each snprintf below fills it completely, for example
  // "75101" through "75120".
  char code[6];
  for (int n = 1; n <= 20; ++n) {  // Paris's districts
    snprintf(code, sizeof code, "751%02d", n);
    communes.push_back(code);
  }
  for (int n = 1; n <= 9; ++n) {  // Lyon's
    snprintf(code, sizeof code, "6938%d", n);
    communes.push_back(code);
  }
  for (int n = 1; n <= 16; ++n) {  // Marseille's
    snprintf(code, sizeof code, "132%02d", n);
    communes.push_back(code);
  }
  return communes;
}

TEST(RealBirthPlaces, FrenchCommunesAndDistrictsAreAcceptedAndMasked) {
  const std::vector<std::string> communes = FrenchCommunes();
  std::vector<std::string> sources, checked;
  for (const std::string& c : communes) sources.push_back(Insee(c));
  // There are four option sets: the default, validating, the KVZP_NID_FR_DEPT format, and that
  // format validated.
  Options moveDepartment;
  moveDepartment.format = KVZP_NID_FR_DEPT;
  Options moveDepartmentValidated = moveDepartment;
  moveDepartmentValidated.blockFlags = KVZP_FLAG_VALIDATE_INPUT;
  for (const Options& o : {Options{}, Validating(), moveDepartment, moveDepartmentValidated}) {
    const std::vector<Outcome> out = nid_test::RunValues(kFR, sources, o);
    ASSERT_EQ(out.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      SCOPED_TRACE(communes[i] + " " + sources[i] + (o.blockFlags ? " validated" : "") +
                   (o.format ? " department" : ""));
      EXPECT_EQ(out[i].status, 0);
      EXPECT_FALSE(out[i].rowError);
      ASSERT_TRUE(out[i].written);
      // The 15-character length is kept under every option set.
      ASSERT_EQ(out[i].out.size(), 15u);
      EXPECT_NE(out[i].out, sources[i]);
      // Corsican outputs are left out of the external check for the reason given below. All other
      // outputs from the four passes are checked.
      if (out[i].out[6] != 'A' && out[i].out[6] != 'B') checked.push_back(out[i].out);
    }
  }
  // python-stdnum keys 2A and 2B as 19 and 18; the provider takes 20 for both.
  for (const std::string& s : sources)
    if (s[6] != 'A' && s[6] != 'B') checked.push_back(s);
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::string output;
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.fr import nir", "nir.is_valid(v)", checked, &output), 0) << output;
}

// Births in the former Seine department before 1968 carry department 75
// and the commune numbers below 101 that its communes had then.
TEST(RealBirthPlaces, FrenchNumbersOfTheFormerSeineAreAcceptedAndMasked) {
  // Reading the positions: sex 1, year 45, month 03, department 75 at index 5, then commune 012 or
  // 003, serial 123, and key 38 or 17.
  const std::vector<std::string> sources = {"145037501212338", "145037500312317"};
  std::vector<std::string> checked = sources;
  for (const Options& o : {Options{}, Validating()}) {
    const std::vector<Outcome> out = nid_test::RunValues(kFR, sources, o);
    ASSERT_EQ(out.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      SCOPED_TRACE(sources[i] + (o.blockFlags ? " validated" : ""));
      EXPECT_EQ(out[i].status, 0);
      EXPECT_FALSE(out[i].rowError);
      ASSERT_TRUE(out[i].written);
      EXPECT_NE(out[i].out, sources[i]);
      // The masked number must keep department 75 at indexes 5 and 6.
      EXPECT_EQ(out[i].out.substr(5, 2), "75");
      checked.push_back(out[i].out);
    }
  }
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::string output;
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.fr import nir", "nir.is_valid(v)", checked, &output), 0) << output;
}

TEST(RealBirthPlaces, FrenchCommuneNumbersThatNameNothingAreRefusedWithValidation) {
  std::vector<nid_test::FormCase> cases;
  // These are commune codes that name no commune, in Paris, overseas, Corsica and two mainland
  // departments. Each one is built with a correct key by Insee, so only the commune is at fault.
  for (const char* commune : {"75121", "97050", "97999", "2A999", "2B999", "01999", "92999"}) {
    cases.push_back({Insee(commune), true, 4457});
    cases.push_back({Insee(commune), false, 0});  // the commune is checked only with validation
  }
  nid_test::ExpectForms(kFR, cases);
}

}  // namespace
