// The countries of the provider, each in a file of its own (nid_fr.cpp,
// nid_uk.cpp, nid_es.cpp, nid_it.cpp, nid_us.cpp, nid_ca.cpp).
#include "nid_fr.h"
#include "nid_internal.h"
#include "nid_it.h"

namespace kvzp {
namespace nid {

const NidCountry* const kCountries[6] = {&kFrance, &kUK, &kSpain, &kItaly, &kUS, &kCanada};

}  // namespace nid
}  // namespace kvzp
