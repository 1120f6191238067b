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
    Rule.OpensFileAfterSetup = false;   // the file is opened before the stream load runs
    return Rule;
}

// The load's codec: with PSD_LoadLayers and a view with layers the layers go to the view;
// otherwise a single layer's transparency becomes the image's.
TVLLoadCodec ReadPSDFor(TVLView* View) {
    return [View](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
        TVLLayerHost* Host = P.PSD_LoadLayers && View ? View->LayerHost() : nullptr;
        TVLBitmap* Target = &B;
        if (Host) {
            // Clearing frees every layer but layer 0, the load's bitmap among them when another
            // layer was current: the image goes to the view's bitmap after the clearing.
            Host->LayersClear();
            Target = View->GetVLBitmap();
        }
        TVLLayerList List;
        VLReadPSD(S, Target, P, Pr, P.PSD_LoadLayers, &List);
        if (Host && !List.empty()) {
            Host->GetLayer(0)->Assign(*List[0]);
            for (size_t i = 1; i < List.size(); ++i) Host->GetLayer(Host->LayersAdd())->Assign(*List[i]);
        } else if (List.size() == 1 && List[0]->Bitmap->GetHasAlphaChannel() &&
                   List[0]->Bitmap->GetWidth() == B.GetWidth() && List[0]->Bitmap->GetHeight() == B.GetHeight()) {
            B.GetAlphaChannel()->Assign(List[0]->Bitmap->GetAlphaChannel());
        }
    };
}

}  // namespace

void TVelbrinIO::LoadFromStreamPSD(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamPSD, Stream)) return;
    RunLoad(PSDRule(), nullptr, &Stream, ReadPSDFor(AttachedVelbrin()));
}

void TVelbrinIO::LoadFromFilePSD(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFilePSD, FileName)) return;
    RunLoad(PSDRule(), &FileName, nullptr, ReadPSDFor(AttachedVelbrin()));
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
        for (int32_t i = 0; i < Host->LayersCount(); ++i) Layers.push_back(Host->GetLayer(i));
        VLWritePSD(S, P, Pr, Composite, Layers);
    } else {
        VLWritePSD(S, P, Pr, B, {});
    }
}

}  // namespace

void TVelbrinIO::SaveToStreamPSD(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamPSD, Stream)) return;
    TVLView* View = AttachedVelbrin();
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, nullptr, &Stream,
            [View](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                WritePSDFor(View, S, B, P, Pr);
            });
}

void TVelbrinIO::SaveToFilePSD(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFilePSD, FileName)) return;
    TVLView* View = AttachedVelbrin();
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, &FileName, nullptr,
            [View](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                WritePSDFor(View, S, B, P, Pr);
            });
}

TVLFormatDescriptor VLPSDFormat() {
    TVLFormatDescriptor d;
    d.FileType = VLFileTypePSD;
    d.FullName = "Photoshop PSD";
    d.Extensions = "PSD";
    d.CanRead = true;
    d.CanWrite = true;
    d.SaveExtensions = "psd";
    d.Probes = {{230, 26, &VLTryPSD}};
    d.EntryPoints.LoadFromFile = [](TVelbrinIO& IO, const std::string& Name) { IO.LoadFromFilePSD(Name); };
    d.EntryPoints.LoadFromStream = [](TVelbrinIO& IO, plat::TStream& Stream) { IO.LoadFromStreamPSD(Stream); };
    d.EntryPoints.SaveToFile = [](TVelbrinIO& IO, const std::string& Name) { IO.SaveToFilePSD(Name); };
    d.EntryPoints.SaveToStream = [](TVelbrinIO& IO, plat::TStream& Stream) { IO.SaveToStreamPSD(Stream); };
    // Parameters only: the header and the resources, no pixels and no layers.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap&, plat::TStream& Stream, TProgressRec& Progress) {
        VLReadPSD(Stream, nullptr, IO.Params(), Progress, false, nullptr);
    };
    return d;
}

}  // namespace velbrin
