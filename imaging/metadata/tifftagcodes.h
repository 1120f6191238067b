// The numbers of the TIFF, EXIF and GPS tags the library reads or writes, named once for every
// reader and writer, and the names the tag lists show.
#pragma once

#include <cstdint>

namespace velbrin::tiftag {

// Page directory (IFD0 of an EXIF block, every page of a TIFF file).
inline constexpr uint16_t NewSubfileType = 254;
// These numbers are fixed by the file format: changing one changes which tag is read or written,
// not just a label.
inline constexpr uint16_t ImageWidth = 256;
inline constexpr uint16_t ImageLength = 257;
inline constexpr uint16_t BitsPerSample = 258;
// Value 1 means uncompressed, the one value TIFFMakeRowSource has a decoder for; 6 is the old JPEG
// form that TIFFReadOldJpeg handles.
inline constexpr uint16_t Compression = 259;
// TIFFConvertRow knows 0 (white is zero), 1 (black is zero), 2 (RGB) and 3 (palette). The tag
// lists show this one under the longer name PhotometricInterpretation.
inline constexpr uint16_t Photometric = 262;
inline constexpr uint16_t FillOrder = 266;
inline constexpr uint16_t DocumentName = 269;
inline constexpr uint16_t ImageDescription = 270;
inline constexpr uint16_t Make = 271;
inline constexpr uint16_t Model = 272;
// One offset per strip, in strip order from the top of a chunky page. TIFFReadStrips adds the
// stream base to each, so they count from the start of the TIFF data, not of the enclosing stream.
inline constexpr uint16_t StripOffsets = 273;
inline constexpr uint16_t Orientation = 274;
inline constexpr uint16_t SamplesPerPixel = 277;
inline constexpr uint16_t RowsPerStrip = 278;
// Runs parallel to StripOffsets and counts stored, that is compressed, bytes.
inline constexpr uint16_t StripByteCounts = 279;
inline constexpr uint16_t XResolution = 282;
inline constexpr uint16_t YResolution = 283;
// With 1 the samples of a pixel lie together; with 2 each sample has its own plane, so
// TIFFRowLength counts just one sample per pixel.
inline constexpr uint16_t PlanarConfig = 284;
inline constexpr uint16_t PageName = 285;
inline constexpr uint16_t XPosition = 286;
inline constexpr uint16_t YPosition = 287;
inline constexpr uint16_t GrayResponseCurve = 291;  // the tone curve of some camera raw files
// Holds option bits for fax compression 3, as T6Options does for compression 4; neither matters
// for other compressions.
inline constexpr uint16_t T4Options = 292;
inline constexpr uint16_t T6Options = 293;
inline constexpr uint16_t ResolutionUnit = 296;
inline constexpr uint16_t PageNumber = 297;
inline constexpr uint16_t Software = 305;
inline constexpr uint16_t DateTime = 306;
inline constexpr uint16_t Artist = 315;
// Tells whether samples were stored as differences from their left neighbour, which has to be
// undone after decompression and before colour conversion.
inline constexpr uint16_t Predictor = 317;
inline constexpr uint16_t WhitePoint = 318;
inline constexpr uint16_t PrimaryChromaticities = 319;
// The file stores all reds, then all greens, then all blues, as 16-bit values, so an 8-bit palette
// has 3 x 256 = 768 numbers. TIFFConvertRow expects them already gathered into TRGB entries.
inline constexpr uint16_t ColorMap = 320;
inline constexpr uint16_t TileWidth = 322;
inline constexpr uint16_t TileLength = 323;
inline constexpr uint16_t TileOffsets = 324;
inline constexpr uint16_t TileByteCounts = 325;
inline constexpr uint16_t BadFaxLines = 327;
// The values are offsets of further directories, not data of this page.
inline constexpr uint16_t SubIFDs = 330;
// Describes samples beyond those the photometric value needs, such as the fourth sample of an RGB
// page.
inline constexpr uint16_t ExtraSamples = 338;
// Belongs to the newer JPEG compression 7; the tags from 512 to 521 below serve the old form.
inline constexpr uint16_t JPEGTables = 347;
inline constexpr uint16_t JPEGProc = 512;
// Where the strip lists are present, this and JPEGIFLength locate the bytes put before every
// strip; otherwise the offset is where the single JPEG stream starts.
inline constexpr uint16_t JPEGIFOffset = 513;
inline constexpr uint16_t JPEGIFLength = 514;
inline constexpr uint16_t JPEGQTables = 519;
inline constexpr uint16_t JPEGDCTables = 520;
inline constexpr uint16_t JPEGACTables = 521;
inline constexpr uint16_t YCbCrCoefficients = 529;
inline constexpr uint16_t YCbCrSubSampling = 530;
inline constexpr uint16_t YCbCrPositioning = 531;
inline constexpr uint16_t ReferenceBlackWhite = 532;
inline constexpr uint16_t XMP = 700;
inline constexpr uint16_t ImagingAnnot = 32932;
inline constexpr uint16_t Copyright = 33432;
// Has no row in kPageTagNames, so that table gives no display name for it.
inline constexpr uint16_t KodakModel = 33405;  // the model text of Kodak camera raw files
inline constexpr uint16_t IPTC = 33723;
// The row in kPageTagNames repeats 34377 as a literal, so the two must be kept equal by hand.
inline constexpr uint16_t PhotoshopResources = 34377;  // image resources, the IPTC one among them
// The value is the offset of a separate directory, which holds the EXIF tags further down. GPSIFD
// works the same way for the GPS tags.
inline constexpr uint16_t ExifIFD = 34665;
inline constexpr uint16_t ICCProfile = 34675;
inline constexpr uint16_t GPSIFD = 34853;
inline constexpr uint16_t TIFFEPStandardID = 37398;
// The five XP tags carry UTF-16 little-endian text in byte arrays, so they cannot be read like the
// ASCII text tags.
inline constexpr uint16_t XPTitle = 40091;
inline constexpr uint16_t XPComment = 40092;
inline constexpr uint16_t XPAuthor = 40093;
inline constexpr uint16_t XPKeywords = 40094;
inline constexpr uint16_t XPSubject = 40095;
inline constexpr uint16_t InteropIFD = 40965;
inline constexpr uint16_t DNGVersion = 50706;

// Camera raw page directories: the white-balance factors (x 256) some cameras keep there.
inline constexpr uint16_t RawRedBalance = 17;
// 17 and 18 are also GPSImgDirection and GPSMapDatum, so a code has a meaning only together with
// its directory. A stored 384 stands for a factor of 384 / 256 = 1.5.
inline constexpr uint16_t RawBlueBalance = 18;

// EXIF directory.
inline constexpr uint16_t ExposureTime = 33434;
// The f-number itself, while ApertureValue holds the same quantity on a logarithmic scale: f/4 is
// 4 here and also 4 there, but f/8 is 6 there.
inline constexpr uint16_t FNumber = 33437;
inline constexpr uint16_t ExposureProgram = 34850;
inline constexpr uint16_t ISOSpeedRatings = 34855;
inline constexpr uint16_t ExifVersion = 36864;
inline constexpr uint16_t DateTimeOriginal = 36867;
inline constexpr uint16_t DateTimeDigitized = 36868;
inline constexpr uint16_t CompressedBitsPerPixel = 37122;
// Logarithmic, unlike ExposureTime in seconds: a value of 5 means 1/32 second.
inline constexpr uint16_t ShutterSpeedValue = 37377;
inline constexpr uint16_t ApertureValue = 37378;
inline constexpr uint16_t BrightnessValue = 37379;
inline constexpr uint16_t ExposureBiasValue = 37380;
inline constexpr uint16_t MaxApertureValue = 37381;
inline constexpr uint16_t SubjectDistance = 37382;
inline constexpr uint16_t MeteringMode = 37383;
inline constexpr uint16_t LightSource = 37384;
inline constexpr uint16_t Flash = 37385;
inline constexpr uint16_t FocalLength = 37386;
// The layout is the camera maker's own and may contain offsets, so moving the block within a file
// can make its contents unreadable.
inline constexpr uint16_t MakerNote = 37500;
// The text follows an 8-byte prefix that names its character code, and that prefix is not part of
// the comment.
inline constexpr uint16_t UserComment = 37510;
// Extends DateTime by fractions of a second; the next two do so for DateTimeOriginal and
// DateTimeDigitized. The digits are a decimal fraction, so "5" means half a second.
inline constexpr uint16_t SubsecTime = 37520;
inline constexpr uint16_t SubsecTimeOriginal = 37521;
inline constexpr uint16_t SubsecTimeDigitized = 37522;
inline constexpr uint16_t FlashPixVersion = 40960;
inline constexpr uint16_t ColorSpace = 40961;
inline constexpr uint16_t ExifImageWidth = 40962;
inline constexpr uint16_t ExifImageHeight = 40963;
inline constexpr uint16_t RelatedSoundFile = 40964;
inline constexpr uint16_t FocalPlaneXResolution = 41486;
inline constexpr uint16_t FocalPlaneYResolution = 41487;
inline constexpr uint16_t FocalPlaneResolutionUnit = 41488;
inline constexpr uint16_t ExposureIndex = 41493;
inline constexpr uint16_t SensingMethod = 41495;
inline constexpr uint16_t FileSource = 41728;
inline constexpr uint16_t SceneType = 41729;
inline constexpr uint16_t ExposureMode = 41986;
inline constexpr uint16_t WhiteBalance = 41987;
inline constexpr uint16_t DigitalZoomRatio = 41988;
inline constexpr uint16_t FocalLengthIn35mmFilm = 41989;
inline constexpr uint16_t SceneCaptureType = 41990;
inline constexpr uint16_t GainControl = 41991;
inline constexpr uint16_t Contrast = 41992;
inline constexpr uint16_t Saturation = 41993;
inline constexpr uint16_t Sharpness = 41994;
inline constexpr uint16_t SubjectDistanceRange = 41996;
inline constexpr uint16_t ImageUniqueID = 42016;

// GPS directory.
inline constexpr uint16_t GPSVersionID = 0;
inline constexpr uint16_t GPSLatitudeRef = 1;
// Three unsigned fractions for degrees, minutes and seconds; the sign comes from GPSLatitudeRef.
// 52, 30, 0 with S is -52.5 degrees.
inline constexpr uint16_t GPSLatitude = 2;
inline constexpr uint16_t GPSLongitudeRef = 3;
inline constexpr uint16_t GPSLongitude = 4;
// 0 means above and 1 below sea level; GPSAltitude itself carries no sign.
inline constexpr uint16_t GPSAltitudeRef = 5;
inline constexpr uint16_t GPSAltitude = 6;
inline constexpr uint16_t GPSTimeStamp = 7;
inline constexpr uint16_t GPSSatellites = 8;
inline constexpr uint16_t GPSStatus = 9;
inline constexpr uint16_t GPSMeasureMode = 10;
inline constexpr uint16_t GPSDOP = 11;
inline constexpr uint16_t GPSSpeedRef = 12;
inline constexpr uint16_t GPSSpeed = 13;
inline constexpr uint16_t GPSTrackRef = 14;
inline constexpr uint16_t GPSTrack = 15;
inline constexpr uint16_t GPSImgDirectionRef = 16;
inline constexpr uint16_t GPSImgDirection = 17;
inline constexpr uint16_t GPSMapDatum = 18;
inline constexpr uint16_t GPSDestLatitudeRef = 19;
inline constexpr uint16_t GPSDestLatitude = 20;
inline constexpr uint16_t GPSDestLongitudeRef = 21;
inline constexpr uint16_t GPSDestLongitude = 22;
inline constexpr uint16_t GPSDestBearingRef = 23;
inline constexpr uint16_t GPSDestBearing = 24;
inline constexpr uint16_t GPSDestDistanceRef = 25;
inline constexpr uint16_t GPSDestDistance = 26;
// Completes GPSTimeStamp, which holds only the time of day; both are in UTC.
inline constexpr uint16_t GPSDateStamp = 29;

// The names of page-directory tags as the tag lists show them.
struct TTagName {
    uint16_t Code;
    // The display text, which need not match the constant's name, as "Sub EXIF" for ExifIFD shows.
    const char* Name;
};
// Covers page-directory codes only: the GPS codes and those of the EXIF section above have no
// rows. Tags known only by name here are written as plain numbers. As codes repeat between
// directories, looking up a GPS or camera raw code in this table finds nothing useful.
inline constexpr TTagName kPageTagNames[] = {
    {NewSubfileType, "NewSubfileType"},
    {255, "SubfileType"},
    {ImageWidth, "ImageWidth"},
    {ImageLength, "ImageLength"},
    {BitsPerSample, "BitsPerSample"},
    {Compression, "Compression"},
    {Photometric, "PhotometricInterpretation"},
    {263, "Thresholding"},
    {264, "CellWidth"},
    {265, "CellHeight"},
    {FillOrder, "FillOrder"},
    {DocumentName, "DocumentName"},
    {ImageDescription, "ImageDescription"},
    {Make, "Make"},
    {Model, "Model"},
    {StripOffsets, "StripOffsets"},
    {Orientation, "Orientation"},
    {SamplesPerPixel, "SamplesPerPixel"},
    {RowsPerStrip, "RowsPerStrip"},
    {StripByteCounts, "StripByteCounts"},
    {280, "MinSampleValue"},
    {281, "MaxSampleValue"},
    {XResolution, "XResolution"},
    {YResolution, "YResolution"},
    {PlanarConfig, "PlanarConfiguration"},
    {PageName, "PageName"},
    {XPosition, "XPosition"},
    {YPosition, "YPosition"},
    {288, "FreeOffsets"},
    {289, "FreeByteCounts"},
    {290, "GratResponseUnit"},
    {GrayResponseCurve, "GrayResponseCurve"},
    {T4Options, "T4Options"},
    {T6Options, "T6Options"},
    {ResolutionUnit, "ResolutionUnit"},
    {PageNumber, "PageNumber"},
    {301, "TransferFunction"},
    {Software, "Software"},
    {DateTime, "DateTime"},
    {Artist, "Artist"},
    {316, "HostComputer"},
    {Predictor, "Predictor"},
    {WhitePoint, "WhitePoint"},
    {PrimaryChromaticities, "PrimaryChromaticities"},
    {ColorMap, "ColorMap"},
    {321, "HalftoneHints"},
    {TileWidth, "TileWidth"},
    {TileLength, "TileLength"},
    {TileOffsets, "TileOffsets"},
    {TileByteCounts, "TileByteCounts"},
    {BadFaxLines, "BadFaxLines"},
    {327, "CleanFaxData"},
    {328, "ConsecutiveBadFaxLines"},
    {SubIFDs, "SubIFDs"},
    {332, "InkSet"},
    {333, "InkNames"},
    {334, "NumberOfInks"},
    {336, "DotRange"},
    {337, "TargetPrinter"},
    {ExtraSamples, "ExtraSamples"},
    {339, "SampleFormat"},
    {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"},
    {342, "TransferRange"},
    {JPEGTables, "JPEGTables"},
    {JPEGProc, "JPEGProc"},
    {JPEGIFOffset, "JPEGInterchangeFormat"},
    {JPEGIFLength, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"},
    {517, "JPEGLosslessPredictors"},
    {518, "JPEGPointTransforms"},
    {JPEGQTables, "JPEGQTables"},
    {JPEGDCTables, "JPEGDCTables"},
    {JPEGACTables, "JPEGACTables"},
    {YCbCrCoefficients, "YCbCrCoefficients"},
    {YCbCrSubSampling, "YCbCrSubSampling"},
    {YCbCrPositioning, "YCbCrPositioning"},
    {ReferenceBlackWhite, "ReferenceBlackWhite"},
    {XMP, "XMP"},
    {ImagingAnnot, "Imaging Wang annot."},
    {Copyright, "Copyright"},
    {IPTC, "IPTC info"},
    {34377, "PhotoshopTags"},
    {ExifIFD, "Sub EXIF"},
    {ICCProfile, "ICC Color Profile"},
    {GPSIFD, "GPS IFD"},
    {TIFFEPStandardID, "EP Standard"},
    {InteropIFD, "Interoperability IFD"},
    {DNGVersion, "DNGVersion"},
};

}  // namespace velbrin::tiftag
