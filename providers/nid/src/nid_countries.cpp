// The countries of the provider. Each built country lives in a file of its
// own (nid_es.cpp, nid_uk.cpp); a country without routines yet fails its start-up.
#include "nid_fr.h"
#include "nid_internal.h"
#include "nid_it.h"

namespace kvzp {
namespace nid {

namespace {

constexpr NidCountry Unbuilt(uint32_t bit, char16_t a, char16_t b, const char16_t* name, int32_t startFailure,
                             NidCountryBlock NidControlBlock::*block) {
  return NidCountry{bit, {a, b, 0}, name, startFailure, block, "", "", "", "", nullptr, 0,
                    nullptr, nullptr, nullptr, nullptr};
}

const NidCountry kUS = Unbuilt(kCountryUS, u'U', u'S', u"US", 4553, &NidControlBlock::us);
const NidCountry kCanada = Unbuilt(kCountryCanada, u'C', u'A', u"Canada", 4578, &NidControlBlock::canada);

}  // namespace

const NidCountry* const kCountries[6] = {&kFrance, &kUK, &kSpain, &kItaly, &kUS, &kCanada};

}  // namespace nid
}  // namespace kvzp
