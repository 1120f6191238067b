// The I/O component on the main thread: defaults, targets, the bitmap test, Update, progress and
// finish reporting, background, resolution check, parameter copies and the parameters dialog.
#include "imaging/io/velbrinio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "iotestsupport.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

// A view that keeps its image in a platform bitmap only.
class PlatformOnlyView : public TVLHeadlessView {
public:
    PlatformOnlyView() : TVLHeadlessView(nullptr) {
        // A 24-bit picture can be wrapped by a library bitmap; a 32-bit one is refused, as a test
        // further down shows.
        Picture.SetPixelFormat(plat::pf24bit);
        Picture.SetSize(5, 4);
    }
    // Null here, with a real picture from GetFBitmap, is what makes the component build a bitmap
    // of its own around the view's picture.
    TVLBitmap* GetVLBitmap() override { return nullptr; }
    plat::TBitmap* GetFBitmap() override { return &Picture; }
    plat::TBitmap Picture;
};

// Differs from the plain headless view in one answer, which is enough to keep a file's background
// colour out of it in the background tests.
class MultiView : public TVLHeadlessView {
public:
    MultiView() : TVLHeadlessView(nullptr) {}
    bool IsMultiView() const override { return true; }
};

TEST(VelbrinIO, NewComponentDefaults) {
    TVelbrinIO io(nullptr);
    // Stops the test on failure, since the lines below call through this pointer.
    ASSERT_NE(io.GetVLBitmap(), nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    EXPECT_EQ(io.GetBitmap(), nullptr);
    EXPECT_EQ(io.AttachedVelbrin(), nullptr);
    // -1 stands for no callback registered with a view; an attached view gives a handle above 0.
    EXPECT_EQ(io.ViewEventHandle(), -1);
    EXPECT_FALSE(io.StreamHeaders());
    EXPECT_TRUE(io.SimplifiedParamsDialogs());
    EXPECT_EQ(io.DefaultDitherMethod(), vlThreshold);
    EXPECT_EQ(io.GetReBackground(), plat::TColor(0));
    EXPECT_EQ(io.MsgLanguage(), msSystem);
    EXPECT_EQ(io.GetIOPreviewParams(), TIOPreviewsParams());
    EXPECT_EQ(io.DialogsMeasureUnit(), vlduInches);
    EXPECT_FALSE(io.AutoAdjustDPI());
    EXPECT_FALSE(io.FilteredAdjustDPI());
    EXPECT_FALSE(io.GetNativePixelFormat());
    EXPECT_FALSE(io.AsyncEnabled());
    EXPECT_FALSE(io.BackgroundToView);
    EXPECT_EQ(io.PrintSubsamplingFilter, rfFastLinear);
    EXPECT_TRUE(io.PrinterResetOnPreview);
    EXPECT_EQ(io.GetThreadsCount(), 0);
    // The cast gives the address of the TVLParamsOwner part of the component, the form in which
    // the parameters hold their owner.
    EXPECT_EQ(io.Params().OwnerIO, static_cast<TVLParamsOwner*>(&io));
}

// The component keeps no second copy of the flag: a write through the setter shows in Params, and
// a write to Params shows in the getter.
TEST(VelbrinIO, NativePixelFormatLivesInParams) {
    TVelbrinIO io(nullptr);
    io.SetNativePixelFormat(true);
    EXPECT_TRUE(io.Params().IsNativePixelFormat);
    io.Params().IsNativePixelFormat = false;
    EXPECT_FALSE(io.GetNativePixelFormat());
}

TEST(VelbrinIOTarget, AttachingAViewWorksOnItsBitmapAndDetachingLeavesItAlone) {
    TVLHeadlessView view(nullptr);
    view.GetVLBitmap()->Allocate(3, 2, vl24RGB);
    view.GetVLBitmap()->Fill(0x123456);
    // Kept so the test can tell later that the component works on this very object while attached,
    // and that the view still has it after detaching.
    TVLBitmap* viewBitmap = view.GetVLBitmap();

    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    EXPECT_EQ(io.AttachedVelbrin(), &view);
    EXPECT_EQ(io.GetVLBitmap(), viewBitmap);
    EXPECT_FALSE(io.OwnsBitmap());
    // A handle above 0 shows that the component has registered for the view's events, which is how
    // it hears of a new bitmap.
    EXPECT_GT(io.ViewEventHandle(), 0);
    EXPECT_EQ(io.Params().OwnerIO->GetAttachedView(), &view);

    io.SetAttachedVelbrin(nullptr);
    EXPECT_EQ(io.AttachedVelbrin(), nullptr);
    EXPECT_EQ(io.ViewEventHandle(), -1);
    EXPECT_TRUE(io.OwnsBitmap());
    EXPECT_NE(io.GetVLBitmap(), viewBitmap);
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    // The view's image is untouched and the view no longer reaches the component.
    ASSERT_EQ(view.GetVLBitmap(), viewBitmap);
    EXPECT_EQ(viewBitmap->GetWidth(), 3);
    // The colour's lowest byte is red: 0x123456 was filled in, so red reads 0x56, green 0x34 and
    // blue 0x12.
    const TRGB pixel = viewBitmap->GetPixels_vl24RGB(2, 1);
    EXPECT_EQ(pixel.r, 0x56);
    EXPECT_EQ(pixel.g, 0x34);
    EXPECT_EQ(pixel.b, 0x12);
    TVLBitmap other(1, 1, vl8g);
    // If the callback were still registered, this change would hand the component the view's new
    // bitmap.
    view.SetExternalBitmap(&other);
    EXPECT_NE(io.GetVLBitmap(), &other);
}

TEST(VelbrinIOTarget, FollowsTheViewsBitmapAndResolution) {
    TVLHeadlessView view(nullptr);
    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    // The resolution is set after attaching, so the values checked below can only have come to the
    // component through the view.
    view.SetDPI(72, 150);
    TVLBitmap replacement(4, 4, vl8g);
    view.SetExternalBitmap(&replacement);
    EXPECT_EQ(io.GetVLBitmap(), &replacement);
    EXPECT_EQ(io.Params().DpiX, 72);
    EXPECT_EQ(io.Params().DpiY, 150);
}

TEST(VelbrinIOTarget, AViewWithOnlyAPlatformBitmapIsWrappedByAnOwnBitmap) {
    PlatformOnlyView view;
    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    EXPECT_TRUE(io.OwnsBitmap());
    ASSERT_NE(io.GetVLBitmap(), nullptr);
    // The library bitmap lies over the view's platform bitmap rather than holding pixels of its
    // own, though the component owns the wrapper.
    EXPECT_EQ(io.GetVLBitmap()->Location(), vlTBitmap);
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 5);
    EXPECT_EQ(io.GetVLBitmap()->GetHeight(), 4);
    EXPECT_EQ(io.GetBitmap(), &view.Picture);

    // Changes made to the platform bitmap directly are seen once the bitmap is made consistent.
    view.Picture.SetSize(7, 2);
    // The empty set accepts any format. The call is made here for its other effect: the wrapper
    // takes on the platform bitmap's new size, from 5 wide to 7.
    EXPECT_TRUE(io.MakeConsistentBitmap({}));
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);

    io.SetAttachedVelbrin(nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    EXPECT_EQ(io.GetBitmap(), nullptr);
    // Detaching drops the wrapper alone; the view's picture keeps the size it was given.
    EXPECT_EQ(view.Picture.Width(), 7);
}

TEST(VelbrinIOTarget, NilLibraryBitmapWhileAttachedKeepsTheView) {
    TVLHeadlessView view(nullptr);
    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    const int32_t handle = io.ViewEventHandle();
    // With a view attached, null changes nothing: bitmap, view and handle stay. Without a view the
    // same call leaves the component with no working bitmap, as NoWorkingBitmapMakesLoadsDoNothing
    // shows.
    io.SetAttachedVLBitmap(nullptr);
    EXPECT_EQ(io.AttachedVelbrin(), &view);
    EXPECT_EQ(io.ViewEventHandle(), handle);
    EXPECT_EQ(io.GetVLBitmap(), view.GetVLBitmap());
    // The callback is still registered: the component follows a new bitmap of the view.
    TVLBitmap replacement(2, 2, vl8g);
    view.SetExternalBitmap(&replacement);
    EXPECT_EQ(io.GetVLBitmap(), &replacement);
}

TEST(VelbrinIOTarget, AGivenLibraryBitmapReplacesTheView) {
    TVLHeadlessView view(nullptr);
    TVLBitmap mine(2, 3, vl8g);
    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    // An explicit bitmap wins over the view: the component lets go of the view and its callback,
    // and works on a bitmap it does not own.
    io.SetAttachedVLBitmap(&mine);
    EXPECT_EQ(io.AttachedVelbrin(), nullptr);
    EXPECT_EQ(io.ViewEventHandle(), -1);
    EXPECT_EQ(io.GetVLBitmap(), &mine);
    EXPECT_FALSE(io.OwnsBitmap());
    TVLBitmap other(1, 1, vl8g);
    // With the callback gone, the view's later change must not push out the bitmap that was given.
    view.SetExternalBitmap(&other);
    EXPECT_EQ(io.GetVLBitmap(), &mine);
}

TEST(VelbrinIOTarget, NoWorkingBitmapMakesLoadsDoNothing) {
    qmtest::TempDir dir;
    const std::string file = dir.File("a.pic");
    // The file is really written, so the load does nothing for want of a bitmap and not for want
    // of a file.
    qmtest::WriteFileBytes(file, qmtest::TestPicture(2, 2));
    qmtest::TestIO io(nullptr);
    // No view is attached, so this takes away the component's own bitmap and leaves it with none.
    io.SetAttachedVLBitmap(nullptr);
    EXPECT_EQ(io.GetVLBitmap(), nullptr);
    EXPECT_FALSE(io.MakeConsistentBitmap({}));
    int finished = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    io.LoadFromFile(file);
    // The load returns before it reports or records anything: no finish event, and the file name
    // stays empty.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(io.Params().FileName, "");
}

TEST(VelbrinIOTarget, APlatformBitmapIsWrappedAndUpdateMarksItModified) {
    plat::TBitmap picture;
    picture.SetPixelFormat(plat::pf8bit);
    picture.SetSize(3, 3);
    TVelbrinIO io(nullptr);
    io.SetAttachedBitmap(&picture);
    EXPECT_EQ(io.GetBitmap(), &picture);
    ASSERT_NE(io.GetVLBitmap(), nullptr);
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 3);
    // Called for its side effect: asking for the alpha channel creates it, as the next line
    // confirms.
    io.GetVLBitmap()->GetAlphaChannel();
    ASSERT_TRUE(io.GetVLBitmap()->GetHasAlphaChannel());
    // Update marks the wrapped platform bitmap modified and drops the alpha channel made above.
    io.Update();
    EXPECT_TRUE(picture.Modified());
    EXPECT_FALSE(io.GetVLBitmap()->GetHasAlphaChannel());
}

TEST(VelbrinIOTarget, AnUnwrappablePlatformBitmapIsRefusedWithNothingChanged) {
    plat::TBitmap picture;
    picture.SetPixelFormat(plat::pf32bit);
    picture.SetSize(2, 2);
    TVelbrinIO io(nullptr);
    // The pointer is kept to show that the refusal comes before the old bitmap is released or
    // replaced.
    TVLBitmap* before = io.GetVLBitmap();
    EXPECT_THROW(io.SetAttachedBitmap(&picture), EVLBitmapError);
    EXPECT_EQ(io.GetVLBitmap(), before);
    EXPECT_EQ(io.GetBitmap(), nullptr);
}

TEST(VelbrinIOTarget, AFreedViewLeavesTheComponentWithAnOwnBitmap) {
    auto view = std::make_unique<TVLHeadlessView>(nullptr);
    view->GetVLBitmap()->Allocate(4, 4, vl8g);
    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(view.get());
    // The view goes while still attached. The component has to drop its pointer and take an empty
    // bitmap of its own, or the calls below would use freed memory.
    view.reset();
    EXPECT_EQ(io.AttachedVelbrin(), nullptr);
    EXPECT_EQ(io.ViewEventHandle(), -1);
    EXPECT_TRUE(io.OwnsBitmap());
    ASSERT_NE(io.GetVLBitmap(), nullptr);
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    EXPECT_TRUE(io.MakeConsistentBitmap({}));
    io.Update();  // must not reach the freed view
}

TEST(VelbrinIOTarget, AComponentOwnedByItsViewGoesWithIt) {
    auto view = std::make_unique<TVLHeadlessView>(nullptr);
    auto* io = new TVelbrinIO(view.get());  // owned by the view
    // The view is now both the owner and the attached target, so its destruction has to undo the
    // attachment and free the component too. No expectation follows: the test passes if that ends
    // without a crash.
    io->SetAttachedVelbrin(view.get());
    EXPECT_EQ(view->ComponentCount(), 1);
    view.reset();  // frees the component as well; nothing may be used after it is gone
}

// Format is the working bitmap's, Formats the set the caller accepts, and Expected the answer.
struct ConsistentCase {
    TVLPixelFormat Format;
    TVLPixelFormatSet Formats;
    bool Expected;
};
// GoogleTest finds this overload by argument type and uses it to print the fields of a failing
// case.
void PrintTo(const ConsistentCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Format", C.Format, "Formats", C.Formats, "Expected", C.Expected);
}

class MakeConsistentBitmapTest : public ::testing::TestWithParam<ConsistentCase> {};

// The answer is true when the set is empty or holds the bitmap's format. So vl16g against {vl8g,
// vl24RGB, vl1g} is false, and vl8g against an empty set is true.
TEST_P(MakeConsistentBitmapTest, AnswersWhetherTheFormatIsAccepted) {
    const ConsistentCase& c = GetParam();
    TVLBitmap bitmap(2, 2, c.Format);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    EXPECT_EQ(io.MakeConsistentBitmap(c.Formats), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, MakeConsistentBitmapTest,
                         ::testing::Values(ConsistentCase{vl8g, {vl24RGB}, false}, ConsistentCase{vl8g, {}, true},
                                           ConsistentCase{vl24RGB, {vl24RGB}, true},
                                           ConsistentCase{vl16g, {vl8g, vl24RGB, vl1g}, false},
                                           ConsistentCase{vl1g, {vl24RGB, vl1g}, true}));

TEST(VelbrinIOReporting, FinishReportsOneHundredBeforeTheFinishEvent) {
    for (bool withProgress : {true, false}) {
        SCOPED_TRACE(withProgress);
        TVelbrinIO io(nullptr);
        // Both events write to one log, so comparing it checks their order as well as their
        // number.
        std::vector<std::string> log;
        if (withProgress)
            io.OnProgress = [&](plat::TObject* Sender, int Percent) {
                EXPECT_EQ(Sender, &io);
                log.push_back("progress " + std::to_string(Percent));
            };
        io.OnFinishWork = [&](plat::TObject* Sender) {
            EXPECT_EQ(Sender, &io);
            log.push_back("finish");
        };
        io.DoFinishWork();
        const std::vector<std::string> expected =
            withProgress ? std::vector<std::string>{"progress 100", "finish"} : std::vector<std::string>{"finish"};
        EXPECT_EQ(log, expected);
    }
}

TEST(VelbrinIOReporting, OnTheMainThreadAViewWithATargetIsCalledNotPosted) {
    TVLHeadlessView view(nullptr);
    qmtest::QueueTarget target;
    // With a message target set, the view has somewhere to post. On the main thread the component
    // must call directly, so the queue is still empty at the end.
    view.SetMessageTarget(&target);
    TVelbrinIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    std::vector<int> percents;
    int finished = 0;
    io.OnProgress = [&](plat::TObject*, int Percent) { percents.push_back(Percent); };
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    io.DoIntProgress(&io, 40);
    io.Update();
    io.DoFinishWork();
    // 40 comes from DoIntProgress and 100 from DoFinishWork, both delivered before those calls
    // return.
    EXPECT_EQ(percents, (std::vector<int>{40, 100}));
    EXPECT_EQ(finished, 1);
    // Update and DoFinishWork together bring the view one update and one image change, not one
    // from each call.
    EXPECT_EQ(view.UpdateCount(), 1);
    EXPECT_EQ(view.ImageChangeCount(), 1);
    EXPECT_TRUE(target.Empty());
}

// The first three flags set up the case; ViewTakesColour is the expected result and has no meaning
// without a view.
struct BackgroundCase {
    const char* Name;
    bool WithView;
    bool MultiImage;
    bool ToView;
    bool ViewTakesColour;
};
void PrintTo(const BackgroundCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class ReBackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(ReBackgroundTest, AFilesColourReachesOnlyWhereAllowed) {
    const BackgroundCase& c = GetParam();
    const plat::TColor fileColour = 0x00336699;
    std::unique_ptr<TVLHeadlessView> view;
    if (c.WithView) view = c.MultiImage ? std::make_unique<MultiView>() : std::make_unique<TVLHeadlessView>(nullptr);
    // Declared after the view, so it is destroyed first and still finds its view alive.
    TVelbrinIO io(nullptr);
    if (view) io.SetAttachedVelbrin(view.get());
    io.BackgroundToView = c.ToView;
    const plat::TColor viewBefore = view ? view->Background() : 0;
    io.SetReBackground(fileColour);
    // Without a view the component keeps the colour itself, whatever BackgroundToView says.
    if (!view) {
        EXPECT_EQ(io.GetReBackground(), fileColour);
        return;
    }
    EXPECT_EQ(view->Background(), c.ViewTakesColour ? fileColour : viewBefore);
    // With a view attached the getter answers the view's colour, even when the file's colour was
    // not let through.
    EXPECT_EQ(io.GetReBackground(), view->Background());
}

// A view takes the colour only if the switch is on and it is not a multi-image view: the last case
// has the switch on and still keeps its old colour.
INSTANTIATE_TEST_SUITE_P(Targets, ReBackgroundTest,
                         ::testing::Values(BackgroundCase{"NoView", false, false, false, false},
                                           BackgroundCase{"ViewSwitchOff", true, false, false, false},
                                           BackgroundCase{"ViewSwitchOn", true, false, true, true},
                                           BackgroundCase{"MultiImageView", true, true, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct DpiCase {
    int32_t X, Y, WantX, WantY;
};
void PrintTo(const DpiCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "X", C.X, "Y", C.Y, "WantX", C.WantX, "WantY", C.WantY);
}

class CheckDPITest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(CheckDPITest, ResolutionsBelowTwoTakeTheDefault) {
    const DpiCase& c = GetParam();
    TVelbrinIO io(nullptr);
    io.Params().SetDpiX(c.X);
    io.Params().SetDpiY(c.Y);
    // The check runs over values already stored, and treats each axis by itself.
    io.CheckDPI();
    EXPECT_EQ(io.Params().DpiX, c.WantX);
    EXPECT_EQ(io.Params().DpiY, c.WantY);
}

// Values below 2 become 300: 72 x 0 gives 72 x 300, and -5 x 96 gives 300 x 96. 2 is the smallest
// value kept.
INSTANTIATE_TEST_SUITE_P(Values, CheckDPITest,
                         ::testing::Values(DpiCase{1, 1, 300, 300}, DpiCase{72, 0, 72, 300}, DpiCase{-5, 96, 300, 96},
                                           DpiCase{2, 2, 2, 2}));

TEST(VelbrinIO, AssignParamsTakesAComponentOrARecordAndIgnoresOthers) {
    TVelbrinIO source(nullptr);
    source.Params().Width = 640;
    source.Params().FileType = 3;
    TVelbrinIO io(nullptr);
    io.AssignParams(&source);
    EXPECT_EQ(io.Params().Width, 640);
    EXPECT_EQ(io.Params().FileType, 3);

    TIOParamsVals record(nullptr);
    record.Width = 17;
    // A bare parameter record is accepted like a component; its 17 replaces the 640 taken before.
    io.AssignParams(&record);
    EXPECT_EQ(io.Params().Width, 17);

    TVLBitmap unrelated(1, 1, vl8g);
    // An object that is neither a component nor a record is ignored, as is null below, so the
    // width stays 17.
    io.AssignParams(&unrelated);
    EXPECT_EQ(io.Params().Width, 17);
    io.AssignParams(nullptr);
    EXPECT_EQ(io.Params().Width, 17);
}

TEST(VelbrinIO, DefaultDitherMethodReachesTheWorkingBitmap) {
    TVLBitmap bitmap(1, 1, vl8g);
    bitmap.DitherMethod = vlThreshold;
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    // The setter also writes to the attached bitmap, which started with another method so that the
    // change shows.
    io.SetDefaultDitherMethod(vlOrdered);
    EXPECT_EQ(io.DefaultDitherMethod(), vlOrdered);
    EXPECT_EQ(bitmap.DitherMethod, vlOrdered);
}

// --- the parameters dialog -----------------------------------------------------------------------

// What the stand-in dialog saw, kept after the dialog is released.
struct DialogRecord {
    bool Made = false, Shown = false, Released = false;
    bool LockPreview = false, ApplyVisible = false, Simplified = false;
    TIOParamsVals* EditedParams = nullptr;
    TVLDitherMethod DitherMethod = vlThreshold;
    int32_t PageControlHeight = 0, Height = 0;
    TMsgLanguage Language = msSystem;
    std::string FontName;
    TVLBitmap* SourceWhenShown = nullptr;
    TVLPixelFormat FormatWhenShown = vlnull;
    // A non-null marker that is compared but never followed. It turns null only if the dialog is
    // destroyed after its source was cleared, so a dialog never released cannot pass for one that
    // was.
    TVLBitmap* SourceAtEnd = reinterpret_cast<TVLBitmap*>(1);
    bool ResultBlanked = false;
    TPreviewParams Pages;
};

// Setters that the component calls write straight into the record, while ShowModal copies the
// plain fields. The dialog is gone when the test checks, so nothing can be read from it then. It
// holds the record by reference, so the record must outlive it.
class StandInDialog : public TVLIOPreviewsDialog {
public:
    StandInDialog(DialogRecord& Record, int32_t Ppi, bool PagesLeft, bool Accept)
        : FRecord(Record), FPpi(Ppi), FPagesLeft(PagesLeft), FAccept(Accept) {
        FRecord.Made = true;
    }
    ~StandInDialog() override {
        FRecord.Released = true;
        FRecord.SourceAtEnd = FSource;
    }
    int32_t PixelsPerInch() override { return FPpi; }
    void SetApplyButtonVisible(bool Visible) override { FRecord.ApplyVisible = Visible; }
    void SetPageControlHeight(int32_t Height) override { FRecord.PageControlHeight = Height; }
    void SetHeight(int32_t Height) override { FRecord.Height = Height; }
    void SetLanguage(TMsgLanguage Language) override { FRecord.Language = Language; }
    void SetFont(const plat::TLogFont& Font) override { FRecord.FontName = Font.lfFaceName; }
    void SetSourceBitmap(TVLBitmap* Bitmap) override { FSource = Bitmap; }
    void BlankResult() override { FRecord.ResultBlanked = true; }
    bool SetPreviewParams(TPreviewParams Pages) override {
        FRecord.Pages = Pages;
        // False says that no requested page is left to offer, which must keep the dialog from
        // being shown.
        return FPagesLeft;
    }
    bool ShowModal() override {
        FRecord.Shown = true;
        FRecord.LockPreview = LockPreview;
        FRecord.Simplified = Simplified;
        FRecord.EditedParams = EditedParams;
        FRecord.DitherMethod = DitherMethod;
        FRecord.SourceWhenShown = FSource;
        // Read at this moment to show that any conversion was done before the dialog opened.
        FRecord.FormatWhenShown = FSource ? FSource->PixelFormat() : vlnull;
        // Stands for the user's choice: true for accepting, false for cancelling.
        return FAccept;
    }

private:
    DialogRecord& FRecord;
    int32_t FPpi;
    bool FPagesLeft, FAccept;
    TVLBitmap* FSource = nullptr;
};

class DoPreviewsTest : public ::testing::Test {
protected:
    // The factory is global and its lambda holds this fixture's address. Left in place, it would
    // point to a destroyed fixture in the next test, and the test without a dialog layer needs it
    // null.
    void TearDown() override { VLCreateIOPreviewsDialog = nullptr; }
    void InstallDialog(int32_t Ppi, bool PagesLeft, bool Accept) {
        // The arguments are copied into the lambda because it runs later, inside DoPreviews, when
        // InstallDialog has already returned.
        VLCreateIOPreviewsDialog = [=, this](TVelbrinIO* Owner) -> std::unique_ptr<TVLIOPreviewsDialog> {
            EXPECT_NE(Owner, nullptr);
            return std::make_unique<StandInDialog>(Record, Ppi, PagesLeft, Accept);
        };
    }
    DialogRecord Record;
};

struct PreviewFormatCase {
    TVLPixelFormat Before, Shown;
};
void PrintTo(const PreviewFormatCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Before", C.Before, "Shown", C.Shown);
}

// WithParamInterface adds the parameter without a second Test base, so the fixture's dialog set-up
// can be reused.
class DoPreviewsFormatTest : public DoPreviewsTest, public ::testing::WithParamInterface<PreviewFormatCase> {};

TEST_P(DoPreviewsFormatTest, TheDialogSeesTwentyFourBitRGBOrOneBit) {
    const PreviewFormatCase& c = GetParam();
    InstallDialog(96, true, true);
    TVLBitmap bitmap(3, 2, c.Before);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    EXPECT_TRUE(io.DoPreviews({ppJPEG}));
    EXPECT_EQ(Record.SourceWhenShown, &bitmap);
    EXPECT_EQ(Record.FormatWhenShown, c.Shown);
    // The caller's own bitmap is converted, not a copy: a 16-bit grey picture is 24-bit RGB after
    // the call.
    EXPECT_EQ(bitmap.PixelFormat(), c.Shown);
}

INSTANTIATE_TEST_SUITE_P(Formats, DoPreviewsFormatTest,
                         ::testing::Values(PreviewFormatCase{vl16g, vl24RGB}, PreviewFormatCase{vl8g, vl24RGB},
                                           PreviewFormatCase{vl48RGB, vl24RGB}, PreviewFormatCase{vl1g, vl1g},
                                           PreviewFormatCase{vl24RGB, vl24RGB}));

TEST_F(DoPreviewsTest, TheDialogIsSetUpFromTheComponent) {
    // Pages are left but the user cancels, so the dialog is shown and DoPreviews answers false.
    InstallDialog(96, true, false);
    TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    io.SetIOPreviewParams({ioppDefaultLockPreview});
    io.SetDefaultDitherMethod(vlOrdered);
    io.SetMsgLanguage(msGerman);
    plat::TLogFont font;
    font.lfFaceName = "Sans";
    io.SetPreviewFont(font);
    TVLIOPreviewsDialog* seen = nullptr;
    io.OnIOPreview = [&](plat::TObject* Sender, TVLIODialog* Dialog) {
        EXPECT_EQ(Sender, &io);
        // The event has to come between creating the dialog and showing it, so that a handler can
        // still adjust it.
        EXPECT_FALSE(Record.Shown);
        seen = dynamic_cast<TVLIOPreviewsDialog*>(Dialog);
    };
    EXPECT_FALSE(io.DoPreviews({ppAUTO}));  // the user cancelled
    // Compared with null and nothing more: the dialog it pointed to has been released by now.
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(Record.Shown);
    EXPECT_TRUE(Record.LockPreview);
    EXPECT_FALSE(Record.ApplyVisible);
    EXPECT_TRUE(Record.Simplified);
    // The dialog edits the component's own parameters in place, not a copy.
    EXPECT_EQ(Record.EditedParams, &io.Params());
    EXPECT_EQ(Record.DitherMethod, vlOrdered);
    EXPECT_EQ(Record.Language, msGerman);
    EXPECT_EQ(Record.FontName, "Sans");
    EXPECT_TRUE(Record.ResultBlanked);
    EXPECT_EQ(Record.Pages, TPreviewParams({ppAUTO}));
    // At 96 pixels per inch the simplified dialog is 360 pixels high with a 122-pixel page control.
    EXPECT_EQ(Record.PageControlHeight, 122);
    EXPECT_EQ(Record.Height, 360);
    // The source view let go of the bitmap before the dialog was released.
    EXPECT_TRUE(Record.Released);
    EXPECT_EQ(Record.SourceAtEnd, nullptr);
}

TEST_F(DoPreviewsTest, SimplifiedSizesFollowTheScreen) {
    // 144 pixels per inch: 1.5 times the sizes at 96.
    InstallDialog(144, true, true);
    TVelbrinIO io(nullptr);
    io.SetIOPreviewParams({ioppApplyButton});
    EXPECT_TRUE(io.DoPreviews({ppTIFF}));
    // 122 * 144 / 96 = 183, and for the height below 360 * 144 / 96 = 540.
    EXPECT_EQ(Record.PageControlHeight, 183);
    EXPECT_EQ(Record.Height, 540);
    EXPECT_TRUE(Record.ApplyVisible);
    EXPECT_FALSE(Record.LockPreview);

    // Clears the 183 and 540 of the first run, which would otherwise still stand in the record.
    // The factory writes to the same object, so it needs no new installation.
    Record = DialogRecord();
    io.SetSimplifiedParamsDialogs(false);
    EXPECT_TRUE(io.DoPreviews({ppTIFF}));
    EXPECT_FALSE(Record.Simplified);
    // 0 is the record's starting value: for the full dialog the component leaves the sizes alone.
    EXPECT_EQ(Record.PageControlHeight, 0);
    EXPECT_EQ(Record.Height, 0);
}

TEST_F(DoPreviewsTest, NoPageToOfferAnswersFalseWithoutShowingOrConverting) {
    // Accept is true, so the false answer can only come from having no page left.
    InstallDialog(96, false, true);
    TVLBitmap bitmap(2, 2, vl8g);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    EXPECT_FALSE(io.DoPreviews({}));
    // The picture is still 8-bit grey, so the pages are settled before anything is converted.
    EXPECT_EQ(bitmap.PixelFormat(), vl8g);
    EXPECT_TRUE(Record.Made);
    EXPECT_FALSE(Record.Shown);
    EXPECT_TRUE(Record.Released);
    EXPECT_EQ(Record.SourceAtEnd, nullptr);
}

TEST_F(DoPreviewsTest, AHandledEventAnswersTrueWithoutADialog) {
    // Accept is false, so a true answer can only come from the handler, which takes the place of
    // the dialog altogether.
    InstallDialog(96, true, false);
    TVelbrinIO io(nullptr);
    io.OnDoPreviews = [](plat::TObject*, bool& Handled) { Handled = true; };
    EXPECT_TRUE(io.DoPreviews({ppJPEG}));
    EXPECT_FALSE(Record.Made);
}

TEST_F(DoPreviewsTest, WithoutADialogLayerItRefusesLeavingThePicture) {
    TVLBitmap bitmap(2, 2, vl16g);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    int asked = 0;
    io.OnDoPreviews = [&](plat::TObject*, bool&) { ++asked; };
    // No dialog was installed, so the factory is null. The event is still asked first, and since
    // it leaves Handled alone the call throws, before the 16-bit picture is converted.
    EXPECT_THROW(io.DoPreviews({ppJPEG}), plat::EInvalidOperation);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(bitmap.PixelFormat(), vl16g);
}

TEST_F(DoPreviewsTest, NoWorkingBitmapAnswersFalse) {
    // Pages and acceptance are both granted, so the false answer comes from the missing bitmap,
    // and the factory is not even called.
    InstallDialog(96, true, true);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(nullptr);
    EXPECT_FALSE(io.DoPreviews({ppJPEG}));
    EXPECT_FALSE(Record.Made);
}

}  // namespace
}  // namespace velbrin
