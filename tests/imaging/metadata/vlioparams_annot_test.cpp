/*
 * Checks that a parameter record creates its annotation object on first request, hands back that
 * same object afterwards, frees it on either reset, and on Assign deep-copies it or drops it.
 */
#include <gtest/gtest.h>

#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"

using namespace velbrin;

namespace {

TEST(ParamsAnnot, MadeOnDemandFreedByResetsCopiedOrFreedByAssign) {
    TIOParamsVals p(nullptr);
    EXPECT_EQ(p.ImagingAnnot, nullptr);
    TVLImagingAnnot& a = p.GetImagingAnnot();
    EXPECT_EQ(&a, p.ImagingAnnot.get());
    EXPECT_EQ(a.Parent(), &p);
    EXPECT_EQ(a.GetObjectsCount(), 0);
    EXPECT_EQ(&p.GetImagingAnnot(), &a);

    p.ResetInfo();
    EXPECT_EQ(p.ImagingAnnot, nullptr);
    p.GetImagingAnnot();
    p.SetDefaultParams();
    EXPECT_EQ(p.ImagingAnnot, nullptr);

    TIOParamsVals Source(nullptr), Dest(nullptr);
    Source.GetImagingAnnot();
    Dest.Assign(Source);
    ASSERT_NE(Dest.ImagingAnnot, nullptr);
    EXPECT_NE(Dest.ImagingAnnot.get(), Source.ImagingAnnot.get());
    // The copy must point back at the record that holds it, not at Source.
    EXPECT_EQ(Dest.ImagingAnnot->Parent(), &Dest);

    TIOParamsVals Bare(nullptr);
    Dest.Assign(Bare);
    EXPECT_EQ(Dest.ImagingAnnot, nullptr);
}

}  // namespace
