/*
 * Checks the table of parameter fields against the record it describes, taking the flags of each
 * row as the promise to test. Change moves one field off its default through the member pointer or
 * accessor in the row, Value turns that field into text, and the tests compare such texts between
 * records. Destinations are fresh records, so a changed value can arrive there only through the
 * walk under test. A second test covers the lookup by name and the uniqueness of names and keys.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlparamfields.h"
#include "imaging/metadata/vlpropertykeys.h"
#include "platform/rtl/streams.h"

using namespace velbrin;

namespace {

using P_t = TIOParamsVals;

// The field as text, whatever its type, for comparing two records.
std::string Value(const TParamField& F, const P_t& P) {
    // The kind of member held in the row picks the branch, so a new kind in the variant needs a
    // branch both here and in Change.
    return std::visit(TParamVisitor{
                          [](std::monostate) { return std::string(); },
                          [&](int32_t P_t::*M) { return std::to_string(P.*M); },
                          [&](bool P_t::*M) { return std::string(P.*M ? "true" : "false"); },
                          [&](double P_t::*M) { return std::to_string(P.*M); },
                          [&](TRGB P_t::*M) {
                              const TRGB C = P.*M;
                              return std::to_string(C.r) + "," + std::to_string(C.g) + "," + std::to_string(C.b);
                          },
                          [&](std::string P_t::*M) { return P.*M; },
                          [&](plat::TStringList P_t::*M) {
                              std::string T;
                              // The bar after each line tells an empty list from a list with one
                              // empty line.
                              for (int i = 0; i < (P.*M).Count(); ++i) T += (P.*M)[i] + "|";
                              return T;
                          },
                          [&](const TParamEnum& E) { return std::to_string(E.Get(P)); },
                          [&](const TParamDate& D) { return std::to_string(P.*D.Member); },
                          [](const TParamHook&) { return std::string(); },
                      },
                      F.Member);
}

// The field away from its default (hooks and holders are left alone: false).
bool Change(const TParamField& F, P_t& P) {
    // Each changing branch assigns and then yields true through the comma operator. New values are
    // derived from the default so that they differ from it: an integer default of 80 becomes 87
    // and a bool is inverted. An enum steps on modulo F.Arg + 1, so with F.Arg 3 a default of 3
    // wraps to 0 and stays in range.
    return std::visit(
        TParamVisitor{
            [](std::monostate) { return false; },
            [&](int32_t P_t::*M) { return P.*M = int32_t(F.Default) + 7, true; },
            [&](bool P_t::*M) { return P.*M = F.Default == 0, true; },
            [&](double P_t::*M) { return P.*M = F.Default + 1.5, true; },
            [&](TRGB P_t::*M) {
                return P.*M = TRGB{9, 8, 7}, true;
            },
            [&](std::string P_t::*M) { return P.*M = std::string("text of ") + F.Name, true; },
            [&](plat::TStringList P_t::*M) { return (P.*M).Add("line"), true; },
            [&](const TParamEnum& E) { return E.Set(P, uint8_t((int(F.Default) + 1) % (F.Arg + 1))), true; },
            [&](const TParamDate& D) { return P.*D.Member = 12345.0, true; },
            [](const TParamHook&) { return false; },
        },
        F.Member);
}

void SaveAndLoad(P_t& Source, P_t& Dest) {
    plat::TMemoryStream S;
    Source.SaveToStream(S);
    // Loading reads from the current position, which the save has moved to the end.
    S.SetPosition(0);
    Dest.LoadFromStream(S);
}

}  // namespace

// Every row set away from its default alone survives the walks its flags name: the copy, the
// stored form and its property key, and goes back to its default when the defaults are set.
TEST(ParamFields, EveryFieldSurvivesCopyStreamAndKey) {
    const P_t Defaults(nullptr);
    int Changed = 0;
    for (const TParamField& F : VLParamFields()) {
        SCOPED_TRACE(F.Name);
        P_t P(nullptr);
        if (!Change(F, P)) continue;
        ++Changed;
        const std::string Want = Value(F, P);
        // If the change happened to equal the default, a walk that carries nothing over would pass
        // unnoticed.
        ASSERT_NE(Want, Value(F, Defaults));

        if (F.Walks & pfCopy) {
            P_t D(nullptr);
            D.Assign(P);
            EXPECT_EQ(Value(F, D), Want) << "copy";
        }
        if (F.Walks & pfOption) {
            P_t D(nullptr);
            D.AssignCompressionInfo(P);
            EXPECT_EQ(Value(F, D), Want) << "option copy";
        }
        if (F.Since != kParamNotStored) {
            P_t D(nullptr);
            SaveAndLoad(P, D);
            EXPECT_EQ(Value(F, D), Want) << "stored form";
        }
        if (F.Key != nullptr) {
            P_t D(nullptr);
            // The two texts must differ first, or setting the key could not show an effect.
            EXPECT_NE(P.GetProperty(F.Key), D.GetProperty(F.Key)) << F.Key;
            D.SetProperty(F.Key, P.GetProperty(F.Key));
            if (F.Walks & pfReadOnly) {
                EXPECT_TRUE(VLPropertyKeyReadOnly(F.Key));
                EXPECT_EQ(Value(F, D), Value(F, Defaults)) << F.Key;
            } else {
                EXPECT_EQ(Value(F, D), Want) << F.Key;
            }
        }
        if (F.Walks & pfInfo) {
            P_t D(nullptr);
            D.Assign(P);
            // Assign has brought the changed value over, so the reset has something to clear,
            // while P stays changed for the check below.
            D.ResetInfo();
            EXPECT_EQ(Value(F, D), Value(F, Defaults)) << "reset info";
        }
        // This comes last because it alters P, the source of the walks above.
        P.SetDefaultParams();
        if (F.Walks & pfReset)
            EXPECT_EQ(Value(F, P), Value(F, Defaults)) << "defaults";
        else
            EXPECT_EQ(Value(F, P), Want) << "kept by the defaults";
    }
    // The loop would also pass if Change skipped all rows, so a minimum of changed fields is
    // required.
    EXPECT_GT(Changed, 120);
}

TEST(ParamFields, NamesAndKeysAreUniqueAndFound) {
    std::set<std::string> Names, Keys;
    for (const TParamField& F : VLParamFields()) {
        EXPECT_TRUE(Names.insert(F.Name).second) << F.Name;
        if (F.Key != nullptr) {
            EXPECT_TRUE(Keys.insert(F.Key).second) << F.Key;
        }
        // The address is compared, so the lookup must return the row of the table itself and not
        // an equal copy.
        EXPECT_EQ(VLFindParamField(F.Name), &F);
    }
    EXPECT_EQ(VLFindParamField("EXIF_Make"), nullptr);
    const auto& All = VLPropertyKeyNames();
    for (const std::string& K : Keys) EXPECT_NE(std::find(All.begin(), All.end(), K), All.end()) << K;
}
