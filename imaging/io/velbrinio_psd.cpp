// The PSD entry points of the I/O component: layers go to and come from the attached view's
// layers when the view has layers; otherwise the merged image is loaded and saved.
#include "imaging/core/vllayer.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/psd/psdread.h"
#include "imaging/formats/psd/psdwrite.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"

namespace velbrin {

namespace {

TVLLoadRule PSDRule() {
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypePSD;
    Rule.OpensFileAfterSetup = false;  // the file is opened before the stream load runs
    return Rule;
}

// Layers for a view are read on an I/O thread into a hand-over the component owns; Update hands
// it to the view with a posted VLM_LAYERS and the view applies it on the main thread, before the
// load's VLM_UPDATE and VLM_FINISHWORK. Posting never waits, so the I/O thread cannot deadlock
// with a main thread that sits in WaitThreads; a sent message that waited for the main thread
// could. A view without a message target has no main-thread queue: such a load stays on the
// caller's thread.
bool LayersNeedCaller(TVelbrinIO& IO) {
    TVLView* View = IO.AttachedVelbrin();
    return IO.Params().PSD_LoadLayers && View && View->LayerHost() && !View->MessageTarget();
}

// The load's codec: with PSD_LoadLayers and a view with layers the layers go to the view;
// otherwise a single layer's transparency becomes the image's.
TVLLoadCodec ReadPSDFor(TVelbrinIO& IO) {
    TVLView* View = IO.AttachedVelbrin();
    return [&IO, View](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
        TVLLayerHost* Host = P.PSD_LoadLayers && View ? View->LayerHost() : nullptr;
        if (Host && IO.IsInsideAsyncThreads()) {
            auto Layers = std::make_unique<TVLLayerHandOver>();
            VLReadPSD(S, Layers->Composite.get(), P, Pr, true, &Layers->Layers);
            IO.HandLayersToView(std::move(Layers));
            return;
        }
        TVLBitmap* Target = &B;
        if (Host) {
            // Clearing frees every layer but layer 0, the load's bitmap among them when another
            // layer was current: the image goes to the view's bitmap after the clearing.
            Host->LayersClear();
            Target = View->GetVLBitmap();
        }
        TVLLayerList List;
        VLReadPSD(S, Target, P, Pr, P.PSD_LoadLayers, &List);
        if (Host) {
            Host->AssignLayers(List);
        } else if (List.size() == 1 && List[0]->Bitmap->GetHasAlphaChannel() &&
                   List[0]->Bitmap->GetWidth() == B.GetWidth() && List[0]->Bitmap->GetHeight() == B.GetHeight()) {
            B.GetAlphaChannel()->Assign(List[0]->Bitmap->GetAlphaChannel());
        }
    };
}

}  // namespace

void TVelbrinIO::LoadFromStreamPSD(plat::TStream& Stream) {
    if (!LayersNeedCaller(*this) && HandOff(&TVelbrinIO::LoadFromStreamPSD, Stream)) return;
    RunLoad(PSDRule(), nullptr, &Stream, ReadPSDFor(*this));
}

void TVelbrinIO::LoadFromFilePSD(const std::string& FileName) {
    if (!LayersNeedCaller(*this) && HandOff(&TVelbrinIO::LoadFromFilePSD, FileName)) return;
    RunLoad(PSDRule(), &FileName, nullptr, ReadPSDFor(*this));
}

namespace {

// The save's codec: the view's layers and their composition when the view has layers, else the
// working bitmap as the one layer.
void WritePSDFor(TVLView* View, plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr) {
    TVLLayerHost* Host = View ? View->LayerHost() : nullptr;
    if (Host && Host->LayersCount() > 0) {
        TVLBitmap Composite;
        Host->LayersDrawTo(Composite);
        const TVLPixelFormat Format = Host->GetLayer(0)->Bitmap->PixelFormat();
        if (Composite.PixelFormat() != Format) Composite.ConvertToPixelFormat(Format);
        std::vector<TVLLayer*> Layers;
        Layers.reserve(size_t(Host->LayersCount()));
        for (int32_t i = 0; i < Host->LayersCount(); ++i) Layers.push_back(Host->GetLayer(i));
        VLWritePSD(S, P, Pr, Composite, Layers);
    } else {
        VLWritePSD(S, P, Pr, B, {});
    }
}

// A save of a view's layers reads the layers and composes them: the view is touched on the main
// thread only, so such a save runs on the caller's thread rather than on an I/O thread.
bool SavesViewLayers(TVLView* View) {
    TVLLayerHost* Host = View ? View->LayerHost() : nullptr;
    return Host && Host->LayersCount() > 0;
}

}  // namespace

void TVelbrinIO::SaveToStreamPSD(plat::TStream& Stream) {
    if (!SavesViewLayers(AttachedVelbrin()) && HandOff(&TVelbrinIO::SaveToStreamPSD, Stream)) return;
    TVLView* View = AttachedVelbrin();
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, nullptr, &Stream,
            [View](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                WritePSDFor(View, S, B, P, Pr);
            });
}

void TVelbrinIO::SaveToFilePSD(const std::string& FileName) {
    if (!SavesViewLayers(AttachedVelbrin()) && HandOff(&TVelbrinIO::SaveToFilePSD, FileName)) return;
    TVLView* View = AttachedVelbrin();
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, &FileName, nullptr,
            [View](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                WritePSDFor(View, S, B, P, Pr);
            });
}

TVLFormatDescriptor VLPSDFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypePSD, "Photoshop PSD", "PSD", true, true, {}, "psd", {{230, 26, &VLTryPSD}});
    VLSetEntryPoints<&TVelbrinIO::LoadFromFilePSD, &TVelbrinIO::LoadFromStreamPSD, &TVelbrinIO::SaveToFilePSD,
                     &TVelbrinIO::SaveToStreamPSD>(d.EntryPoints);
    // Parameters only: the header and the resources, no pixels and no layers.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap&, plat::TStream& Stream, TProgressRec& Progress) {
        VLReadPSD(Stream, nullptr, IO.Params(), Progress, false, nullptr);
    };
    return d;
}

}  // namespace velbrin
