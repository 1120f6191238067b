// The built-in texts of the word table, UTF-8, one array of 139 words per language in word order.
// nullptr marks a word a language leaves to the English fallback.
#include "imaging/core/vlwords_texts.h"

#include <iterator>

namespace velbrin {
namespace {

// English
constexpr const char* kEnglish[] = {
    "Preview",                                                                // VLMSG_PREVIEW
    "Original",                                                               // VLMSG_SOURCE
    "Result",                                                                 // VLMSG_RESULT
    "OK",                                                                     // VLMSG_OK
    "Cancel",                                                                 // VLMSG_CANCEL
    "Lock preview",                                                           // VLMSG_LOCKPREVIEW
    "Copy Result to Original",                                                // VLMSG_COPYRESULTTOSOURCE
    "Contrast",                                                               // VLMSG_CONTRAST
    "Brightness",                                                             // VLMSG_BRIGHTNESS
    "Hue",                                                                    // VLMSG_HUE
    "Saturation",                                                             // VLMSG_SATURATION
    "Value",                                                                  // VLMSG_VALUE
    "Base color",                                                             // VLMSG_BASECOLOR
    "New color",                                                              // VLMSG_NEWCOLOR
    "Luminosity",                                                             // VLMSG_LUMINOSITY
    "Red",                                                                    // VLMSG_RED
    "Green",                                                                  // VLMSG_GREEN
    "Blue",                                                                   // VLMSG_BLUE
    "Filter values",                                                          // VLMSG_FILTERVALUES
    "Presets",                                                                // VLMSG_PRESETS
    "Divisor",                                                                // VLMSG_DIVISOR
    "Load",                                                                   // VLMSG_LOAD
    "Save",                                                                   // VLMSG_SAVE
    "Equalization",                                                           // VLMSG_EQUALIZATION
    "Threshold",                                                              // VLMSG_THRESHOLD
    "Equalize",                                                               // VLMSG_EQUALIZE
    "Histogram",                                                              // VLMSG_HISTOGRAM
    "Gray",                                                                   // VLMSG_GRAY
    "Light",                                                                  // VLMSG_LIGHT
    "Left",                                                                   // VLMSG_LEFT
    "Top",                                                                    // VLMSG_TOP
    "Width",                                                                  // VLMSG_WIDTH
    "Height",                                                                 // VLMSG_HEIGHT
    "Color",                                                                  // VLMSG_COLOR
    "Original image quantity",                                                // VLMSG_SOURCEIMAGEQUANTITY
    "Lens",                                                                   // VLMSG_LENS
    "Refraction",                                                             // VLMSG_REFRACTION
    "Parameters Preview",                                                     // VLMSG_PARAMETERSPREVIEW
    "Quality",                                                                // VLMSG_QUALITY
    "DCT method",                                                             // VLMSG_DCTMETHOD
    "Smoothing factor",                                                       // VLMSG_SMOOTHINGFACTOR
    "Gray scale",                                                             // VLMSG_GRAYSCALE
    "Optimal Huffman",                                                        // VLMSG_OPTIMALHUFFMAN
    "Original size",                                                          // VLMSG_ORIGINALSIZE
    "Compressed size",                                                        // VLMSG_COMPRESSEDSIZE
    "Advanced",                                                               // VLMSG_ADVANCED
    "Progressive",                                                            // VLMSG_PROGRESSIVE
    "Compression",                                                            // VLMSG_COMPRESSION
    "Image index",                                                            // VLMSG_IMAGEINDEX
    "Photometric",                                                            // VLMSG_PHOTOMETRIC
    "Scanned document info",                                                  // VLMSG_SCANNDEDDOCUMENTINFO
    "Name",                                                                   // VLMSG_NAME
    "Description",                                                            // VLMSG_DESCRIPTION
    "Page name",                                                              // VLMSG_PAGENAME
    "Page number",                                                            // VLMSG_PAGENUMBER
    "of",                                                                     // VLMSG_OF
    "Horiz. Position (inch)",                                                 // VLMSG_HORIZPOSITIONINCH
    "Vert. Position (inch)",                                                  // VLMSG_VERTPOSITIONINCH
    "Colors",                                                                 // VLMSG_COLORS
    "Transparent",                                                            // VLMSG_TRANSPARENT
    "Transparent color",                                                      // VLMSG_TRANSPARENTCOLOR
    "Interlaced",                                                             // VLMSG_INTERLACED
    "Background",                                                             // VLMSG_BACKGROUND
    "Horiz. Position",                                                        // VLMSG_HORIZPOSITION
    "Vert. Position",                                                         // VLMSG_VERTPOSITION
    "Delay time",                                                             // VLMSG_DELAYTIME
    "Filter",                                                                 // VLMSG_FILTER
    "Wave",                                                                   // VLMSG_WAVE
    "Amplitude",                                                              // VLMSG_AMPLITUDE
    "Wave length",                                                            // VLMSG_WAVELENGTH
    "Phase",                                                                  // VLMSG_PHASE
    "Reflective",                                                             // VLMSG_REFLECTIVE
    "User filter",                                                            // VLMSG_USERFILTER
    "Morphing filters",                                                       // VLMSG_MORPHFILTER
    "Window size",                                                            // VLMSG_WINDOWSIZE
    "Maximum",                                                                // VLMSG_MAXIMUM
    "Minimum",                                                                // VLMSG_MINIMUM
    "Opening",                                                                // VLMSG_OPEN
    "Closing",                                                                // VLMSG_CLOSE
    "Rotate",                                                                 // VLMSG_ROTATE
    "Flip",                                                                   // VLMSG_FLIP
    "Horizontal",                                                             // VLMSG_FLIPHOR
    "Vertical",                                                               // VLMSG_FLIPVER
    "Frequency domain image",                                                 // VLMSG_FREQUENCYDOMAINIMAGE
    "Select the region to clean",                                             // VLMSG_SELECTTHEREGIONTOCLEAR
    "Clear",                                                                  // VLMSG_CLEAR
    "Reset",                                                                  // VLMSG_RESET
    "Animate",                                                                // VLMSG_ANIMATE
    "Load filter",                                                            // VLMSG_LOADFILTER
    "Save filter",                                                            // VLMSG_SAVEFILTER
    "Bump map",                                                               // VLMSG_BUMPMAP
    "Print",                                                                  // VLMSG_PRINT
    "Margins",                                                                // VLMSG_MARGINS
    "inches",                                                                 // VLMSG_INCHES
    "Right",                                                                  // VLMSG_RIGHT
    "Bottom",                                                                 // VLMSG_BOTTOM
    "Position",                                                               // VLMSG_POSITION
    "Size",                                                                   // VLMSG_SIZE
    "Normal",                                                                 // VLMSG_NORMAL
    "Fit to page",                                                            // VLMSG_FITTOPAGE
    "Stretch to page",                                                        // VLMSG_STRETCHTOPAGE
    "Specified size",                                                         // VLMSG_SPECIFIEDSIZE
    "Gamma correction",                                                       // VLMSG_GAMMACORRECTION
    "Value",                                                                  // VLMSG_VALUE2
    "Print Setup",                                                            // VLMSG_PRINTSETUP
    "Left Margin",                                                            // VLMSG_LEFTMARGIN
    "Top Margin",                                                             // VLMSG_TOPMARGIN
    "Right Margin",                                                           // VLMSG_RIGHTMARGIN
    "Bottom Margin",                                                          // VLMSG_BOTTOMMARGIN
    "Location/size",                                                          // VLMSG_LOCATIONSIZE
    "Top Left",                                                               // VLMSG_TOPLEFT
    "Top Center",                                                             // VLMSG_TOPCENTER
    "Top Right",                                                              // VLMSG_TOPRIGHT
    "Center Left",                                                            // VLMSG_CENTERLEFT
    "Center",                                                                 // VLMSG_CENTER
    "Center Right",                                                           // VLMSG_CENTERRIGHT
    "Bottom Left",                                                            // VLMSG_BOTTOMLEFT
    "Bottom Center",                                                          // VLMSG_BOTTOMCENTER
    "Bottom Right",                                                           // VLMSG_BOTTOMRIGHT
    "Close",                                                                  // VLMSG_CLOSE2
    "Apply",                                                                  // VLMSG_APPLY
    "Measure Units",                                                          // VLMSG_MEASUREUNITS
    "Units",                                                                  // VLMSG_UNITS
    "Rate",                                                                   // VLMSG_RATE
    "All graphics",                                                           // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                      // VLMSG_VIDEOFORWINDOWS
    "File",                                                                   // VLMSG_FILE
    "Mem",                                                                    // VLMSG_MEM
    "Automatically updates your preview with the changes you have selected",  // VLMSG_LOCKPREVIEWHINT
    "Print All",                                                              // VLMSG_PRINTALL
    "Print Selected",                                                         // VLMSG_PRINTSELECTED
    "Common Graphic Files",                                                   // VLMSG_COMMONGRAPHICFILES
    "All Files",                                                              // VLMSG_ALLFILES
    "HSV",                                                                    // VLMSG_HSV
    "HSL",                                                                    // VLMSG_HSL
    "RGB",                                                                    // VLMSG_RGB
    "FFT",                                                                    // VLMSG_FFT
    "Sharpen",                                                                // VLMSG_SHARPEN
    "Channels",                                                               // VLMSG_CHANNELS
};
// The array takes its length from its initialiser, so a dropped or doubled line changes std::size
// and stops the build here. VLMSG_WORDCOUNT is VLMSG_CHANNELS + 1, that is 138 + 1 = 139. Only the
// count is checked: two swapped lines still compile and show the wrong labels, so keep each text
// beside the identifier in its trailing comment. This row carries a further rule. vlmsg() returns
// the English entry when another language's entry is empty, and there is nothing behind English,
// so a nullptr here would turn into an empty label.
static_assert(std::size(kEnglish) == VLMSG_WORDCOUNT);

// Italian
constexpr const char* kItalian[] = {
    "Anteprima",                                                          // VLMSG_PREVIEW
    "Originale",                                                          // VLMSG_SOURCE
    "Risultato",                                                          // VLMSG_RESULT
    "OK",                                                                 // VLMSG_OK
    "Annulla",                                                            // VLMSG_CANCEL
    "Blocca anteprima",                                                   // VLMSG_LOCKPREVIEW
    "Copia risultato nell'originale",                                     // VLMSG_COPYRESULTTOSOURCE
    "Contrasto",                                                          // VLMSG_CONTRAST
    "Luminosità",                                                         // VLMSG_BRIGHTNESS
    "Tonalità",                                                           // VLMSG_HUE
    "Saturazione",                                                        // VLMSG_SATURATION
    "Valore",                                                             // VLMSG_VALUE
    "Colore base",                                                        // VLMSG_BASECOLOR
    "Nuovo colore",                                                       // VLMSG_NEWCOLOR
    "Luminanza",                                                          // VLMSG_LUMINOSITY
    "Rosso",                                                              // VLMSG_RED
    "Verde",                                                              // VLMSG_GREEN
    "Blu",                                                                // VLMSG_BLUE
    "Valori del filtro",                                                  // VLMSG_FILTERVALUES
    "Predefiniti",                                                        // VLMSG_PRESETS
    "Divisore",                                                           // VLMSG_DIVISOR
    "Carica",                                                             // VLMSG_LOAD
    "Salva",                                                              // VLMSG_SAVE
    "Equalizzazione",                                                     // VLMSG_EQUALIZATION
    "Soglia",                                                             // VLMSG_THRESHOLD
    "Equalizza",                                                          // VLMSG_EQUALIZE
    "Istogramma",                                                         // VLMSG_HISTOGRAM
    "Grigio",                                                             // VLMSG_GRAY
    "Luce",                                                               // VLMSG_LIGHT
    "Sinistra",                                                           // VLMSG_LEFT
    "Alto",                                                               // VLMSG_TOP
    "Larghezza",                                                          // VLMSG_WIDTH
    "Altezza",                                                            // VLMSG_HEIGHT
    "Colore",                                                             // VLMSG_COLOR
    "Quantità dell'immagine originale",                                   // VLMSG_SOURCEIMAGEQUANTITY
    "Lente",                                                              // VLMSG_LENS
    "Rifrazione",                                                         // VLMSG_REFRACTION
    "Anteprima parametri",                                                // VLMSG_PARAMETERSPREVIEW
    "Qualità",                                                            // VLMSG_QUALITY
    "Metodo DCT",                                                         // VLMSG_DCTMETHOD
    "Fattore di smussatura",                                              // VLMSG_SMOOTHINGFACTOR
    "Scala di grigi",                                                     // VLMSG_GRAYSCALE
    "Huffman ottimale",                                                   // VLMSG_OPTIMALHUFFMAN
    "Dimensione originale",                                               // VLMSG_ORIGINALSIZE
    "Dimensione compressa",                                               // VLMSG_COMPRESSEDSIZE
    "Avanzate",                                                           // VLMSG_ADVANCED
    "Progressivo",                                                        // VLMSG_PROGRESSIVE
    "Compressione",                                                       // VLMSG_COMPRESSION
    "Indice immagine",                                                    // VLMSG_IMAGEINDEX
    "Fotometria",                                                         // VLMSG_PHOTOMETRIC
    "Informazioni documento acquisito",                                   // VLMSG_SCANNDEDDOCUMENTINFO
    "Nome",                                                               // VLMSG_NAME
    "Descrizione",                                                        // VLMSG_DESCRIPTION
    "Nome pagina",                                                        // VLMSG_PAGENAME
    "Numero pagina",                                                      // VLMSG_PAGENUMBER
    "di",                                                                 // VLMSG_OF
    "Posizione orizz. (pollici)",                                         // VLMSG_HORIZPOSITIONINCH
    "Posizione vert. (pollici)",                                          // VLMSG_VERTPOSITIONINCH
    "Colori",                                                             // VLMSG_COLORS
    "Trasparente",                                                        // VLMSG_TRANSPARENT
    "Colore trasparente",                                                 // VLMSG_TRANSPARENTCOLOR
    "Interlacciato",                                                      // VLMSG_INTERLACED
    "Sfondo",                                                             // VLMSG_BACKGROUND
    "Posizione orizz.",                                                   // VLMSG_HORIZPOSITION
    "Posizione vert.",                                                    // VLMSG_VERTPOSITION
    "Tempo di ritardo",                                                   // VLMSG_DELAYTIME
    "Filtro",                                                             // VLMSG_FILTER
    "Onda",                                                               // VLMSG_WAVE
    "Ampiezza",                                                           // VLMSG_AMPLITUDE
    "Lunghezza d'onda",                                                   // VLMSG_WAVELENGTH
    "Fase",                                                               // VLMSG_PHASE
    "Riflettente",                                                        // VLMSG_REFLECTIVE
    "Filtro utente",                                                      // VLMSG_USERFILTER
    "Filtri morfologici",                                                 // VLMSG_MORPHFILTER
    "Dimensione finestra",                                                // VLMSG_WINDOWSIZE
    "Massimo",                                                            // VLMSG_MAXIMUM
    "Minimo",                                                             // VLMSG_MINIMUM
    "Apertura",                                                           // VLMSG_OPEN
    "Chiusura",                                                           // VLMSG_CLOSE
    "Ruota",                                                              // VLMSG_ROTATE
    "Capovolgi",                                                          // VLMSG_FLIP
    "Orizzontale",                                                        // VLMSG_FLIPHOR
    "Verticale",                                                          // VLMSG_FLIPVER
    "Immagine nel dominio della frequenza",                               // VLMSG_FREQUENCYDOMAINIMAGE
    "Seleziona l'area da pulire",                                         // VLMSG_SELECTTHEREGIONTOCLEAR
    "Cancella",                                                           // VLMSG_CLEAR
    "Ripristina",                                                         // VLMSG_RESET
    "Anima",                                                              // VLMSG_ANIMATE
    "Carica filtro",                                                      // VLMSG_LOADFILTER
    "Salva filtro",                                                       // VLMSG_SAVEFILTER
    "Mappa di rilievo",                                                   // VLMSG_BUMPMAP
    "Stampa",                                                             // VLMSG_PRINT
    "Margini",                                                            // VLMSG_MARGINS
    "pollici",                                                            // VLMSG_INCHES
    "Destra",                                                             // VLMSG_RIGHT
    "Basso",                                                              // VLMSG_BOTTOM
    "Posizione",                                                          // VLMSG_POSITION
    "Dimensione",                                                         // VLMSG_SIZE
    "Normale",                                                            // VLMSG_NORMAL
    "Adatta alla pagina",                                                 // VLMSG_FITTOPAGE
    "Estendi alla pagina",                                                // VLMSG_STRETCHTOPAGE
    "Dimensione specificata",                                             // VLMSG_SPECIFIEDSIZE
    "Correzione gamma",                                                   // VLMSG_GAMMACORRECTION
    "Valore",                                                             // VLMSG_VALUE2
    "Imposta stampa",                                                     // VLMSG_PRINTSETUP
    "Margine sinistro",                                                   // VLMSG_LEFTMARGIN
    "Margine superiore",                                                  // VLMSG_TOPMARGIN
    "Margine destro",                                                     // VLMSG_RIGHTMARGIN
    "Margine inferiore",                                                  // VLMSG_BOTTOMMARGIN
    "Posizione/dimensione",                                               // VLMSG_LOCATIONSIZE
    "In alto a sinistra",                                                 // VLMSG_TOPLEFT
    "In alto al centro",                                                  // VLMSG_TOPCENTER
    "In alto a destra",                                                   // VLMSG_TOPRIGHT
    "Al centro a sinistra",                                               // VLMSG_CENTERLEFT
    "Centro",                                                             // VLMSG_CENTER
    "Al centro a destra",                                                 // VLMSG_CENTERRIGHT
    "In basso a sinistra",                                                // VLMSG_BOTTOMLEFT
    "In basso al centro",                                                 // VLMSG_BOTTOMCENTER
    "In basso a destra",                                                  // VLMSG_BOTTOMRIGHT
    "Chiudi",                                                             // VLMSG_CLOSE2
    "Applica",                                                            // VLMSG_APPLY
    "Unità di misura",                                                    // VLMSG_MEASUREUNITS
    "Unità",                                                              // VLMSG_UNITS
    "Frequenza",                                                          // VLMSG_RATE
    "Tutti i formati grafici",                                            // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                  // VLMSG_VIDEOFORWINDOWS
    "File",                                                               // VLMSG_FILE
    "Mem",                                                                // VLMSG_MEM
    "Aggiorna automaticamente l'anteprima con le modifiche selezionate",  // VLMSG_LOCKPREVIEWHINT
    "Stampa tutto",                                                       // VLMSG_PRINTALL
    "Stampa selezionati",                                                 // VLMSG_PRINTSELECTED
    "File grafici comuni",                                                // VLMSG_COMMONGRAPHICFILES
    "Tutti i file",                                                       // VLMSG_ALLFILES
    "HSV",                                                                // VLMSG_HSV
    "HSL",                                                                // VLMSG_HSL
    "RGB",                                                                // VLMSG_RGB
    "FFT",                                                                // VLMSG_FFT
    "Nitidezza",                                                          // VLMSG_SHARPEN
    "Canali",                                                             // VLMSG_CHANNELS
};
// Some words, such as "OK", "File" and "Mem", read the same as in English but are written out
// instead of being left as nullptr. The difference shows once a program changes a text: after
// VLSetTranslationWord() replaces the English VLMSG_FILE, an Italian lookup still gives "File",
// because its own entry is not empty. A nullptr entry would follow the English one. Keep the
// written-out form unless a word is meant to follow English.
static_assert(std::size(kItalian) == VLMSG_WORDCOUNT);

// German
constexpr const char* kGerman[] = {
    "Vorschau",                                                            // VLMSG_PREVIEW
    "Original",                                                            // VLMSG_SOURCE
    "Ergebnis",                                                            // VLMSG_RESULT
    "OK",                                                                  // VLMSG_OK
    "Abbrechen",                                                           // VLMSG_CANCEL
    "Vorschau sperren",                                                    // VLMSG_LOCKPREVIEW
    "Ergebnis ins Original kopieren",                                      // VLMSG_COPYRESULTTOSOURCE
    "Kontrast",                                                            // VLMSG_CONTRAST
    "Helligkeit",                                                          // VLMSG_BRIGHTNESS
    "Farbton",                                                             // VLMSG_HUE
    "Sättigung",                                                           // VLMSG_SATURATION
    "Wert",                                                                // VLMSG_VALUE
    "Grundfarbe",                                                          // VLMSG_BASECOLOR
    "Neue Farbe",                                                          // VLMSG_NEWCOLOR
    "Luminanz",                                                            // VLMSG_LUMINOSITY
    "Rot",                                                                 // VLMSG_RED
    "Grün",                                                                // VLMSG_GREEN
    "Blau",                                                                // VLMSG_BLUE
    "Filterwerte",                                                         // VLMSG_FILTERVALUES
    "Vorgaben",                                                            // VLMSG_PRESETS
    "Divisor",                                                             // VLMSG_DIVISOR
    "Laden",                                                               // VLMSG_LOAD
    "Speichern",                                                           // VLMSG_SAVE
    "Tonwertangleichung",                                                  // VLMSG_EQUALIZATION
    "Schwellenwert",                                                       // VLMSG_THRESHOLD
    "Angleichen",                                                          // VLMSG_EQUALIZE
    "Histogramm",                                                          // VLMSG_HISTOGRAM
    "Grau",                                                                // VLMSG_GRAY
    "Licht",                                                               // VLMSG_LIGHT
    "Links",                                                               // VLMSG_LEFT
    "Oben",                                                                // VLMSG_TOP
    "Breite",                                                              // VLMSG_WIDTH
    "Höhe",                                                                // VLMSG_HEIGHT
    "Farbe",                                                               // VLMSG_COLOR
    "Anteil des Originalbilds",                                            // VLMSG_SOURCEIMAGEQUANTITY
    "Linse",                                                               // VLMSG_LENS
    "Brechung",                                                            // VLMSG_REFRACTION
    "Parametervorschau",                                                   // VLMSG_PARAMETERSPREVIEW
    "Qualität",                                                            // VLMSG_QUALITY
    "DCT-Methode",                                                         // VLMSG_DCTMETHOD
    "Glättungsfaktor",                                                     // VLMSG_SMOOTHINGFACTOR
    "Graustufen",                                                          // VLMSG_GRAYSCALE
    "Optimales Huffman",                                                   // VLMSG_OPTIMALHUFFMAN
    "Originalgröße",                                                       // VLMSG_ORIGINALSIZE
    "Komprimierte Größe",                                                  // VLMSG_COMPRESSEDSIZE
    "Erweitert",                                                           // VLMSG_ADVANCED
    "Progressiv",                                                          // VLMSG_PROGRESSIVE
    "Komprimierung",                                                       // VLMSG_COMPRESSION
    "Bildindex",                                                           // VLMSG_IMAGEINDEX
    "Photometrie",                                                         // VLMSG_PHOTOMETRIC
    "Angaben zum gescannten Dokument",                                     // VLMSG_SCANNDEDDOCUMENTINFO
    "Name",                                                                // VLMSG_NAME
    "Beschreibung",                                                        // VLMSG_DESCRIPTION
    "Seitenname",                                                          // VLMSG_PAGENAME
    "Seitennummer",                                                        // VLMSG_PAGENUMBER
    "von",                                                                 // VLMSG_OF
    "Horiz. Position (Zoll)",                                              // VLMSG_HORIZPOSITIONINCH
    "Vert. Position (Zoll)",                                               // VLMSG_VERTPOSITIONINCH
    "Farben",                                                              // VLMSG_COLORS
    "Transparent",                                                         // VLMSG_TRANSPARENT
    "Transparente Farbe",                                                  // VLMSG_TRANSPARENTCOLOR
    "Zeilensprung",                                                        // VLMSG_INTERLACED
    "Hintergrund",                                                         // VLMSG_BACKGROUND
    "Horiz. Position",                                                     // VLMSG_HORIZPOSITION
    "Vert. Position",                                                      // VLMSG_VERTPOSITION
    "Verzögerung",                                                         // VLMSG_DELAYTIME
    "Filter",                                                              // VLMSG_FILTER
    "Welle",                                                               // VLMSG_WAVE
    "Amplitude",                                                           // VLMSG_AMPLITUDE
    "Wellenlänge",                                                         // VLMSG_WAVELENGTH
    "Phase",                                                               // VLMSG_PHASE
    "Spiegelnd",                                                           // VLMSG_REFLECTIVE
    "Benutzerfilter",                                                      // VLMSG_USERFILTER
    "Morphologische Filter",                                               // VLMSG_MORPHFILTER
    "Fenstergröße",                                                        // VLMSG_WINDOWSIZE
    "Maximum",                                                             // VLMSG_MAXIMUM
    "Minimum",                                                             // VLMSG_MINIMUM
    "Öffnung",                                                             // VLMSG_OPEN
    "Schließung",                                                          // VLMSG_CLOSE
    "Drehen",                                                              // VLMSG_ROTATE
    "Spiegeln",                                                            // VLMSG_FLIP
    "Horizontal",                                                          // VLMSG_FLIPHOR
    "Vertikal",                                                            // VLMSG_FLIPVER
    "Bild im Frequenzbereich",                                             // VLMSG_FREQUENCYDOMAINIMAGE
    "Den zu bereinigenden Bereich auswählen",                              // VLMSG_SELECTTHEREGIONTOCLEAR
    "Löschen",                                                             // VLMSG_CLEAR
    "Zurücksetzen",                                                        // VLMSG_RESET
    "Animieren",                                                           // VLMSG_ANIMATE
    "Filter laden",                                                        // VLMSG_LOADFILTER
    "Filter speichern",                                                    // VLMSG_SAVEFILTER
    "Bump-Map",                                                            // VLMSG_BUMPMAP
    "Drucken",                                                             // VLMSG_PRINT
    "Ränder",                                                              // VLMSG_MARGINS
    "Zoll",                                                                // VLMSG_INCHES
    "Rechts",                                                              // VLMSG_RIGHT
    "Unten",                                                               // VLMSG_BOTTOM
    "Position",                                                            // VLMSG_POSITION
    "Größe",                                                               // VLMSG_SIZE
    "Normal",                                                              // VLMSG_NORMAL
    "An Seite anpassen",                                                   // VLMSG_FITTOPAGE
    "Auf Seite strecken",                                                  // VLMSG_STRETCHTOPAGE
    "Angegebene Größe",                                                    // VLMSG_SPECIFIEDSIZE
    "Gammakorrektur",                                                      // VLMSG_GAMMACORRECTION
    "Wert",                                                                // VLMSG_VALUE2
    "Druckeinrichtung",                                                    // VLMSG_PRINTSETUP
    "Linker Rand",                                                         // VLMSG_LEFTMARGIN
    "Oberer Rand",                                                         // VLMSG_TOPMARGIN
    "Rechter Rand",                                                        // VLMSG_RIGHTMARGIN
    "Unterer Rand",                                                        // VLMSG_BOTTOMMARGIN
    "Position/Größe",                                                      // VLMSG_LOCATIONSIZE
    "Oben links",                                                          // VLMSG_TOPLEFT
    "Oben Mitte",                                                          // VLMSG_TOPCENTER
    "Oben rechts",                                                         // VLMSG_TOPRIGHT
    "Mitte links",                                                         // VLMSG_CENTERLEFT
    "Mitte",                                                               // VLMSG_CENTER
    "Mitte rechts",                                                        // VLMSG_CENTERRIGHT
    "Unten links",                                                         // VLMSG_BOTTOMLEFT
    "Unten Mitte",                                                         // VLMSG_BOTTOMCENTER
    "Unten rechts",                                                        // VLMSG_BOTTOMRIGHT
    "Schließen",                                                           // VLMSG_CLOSE2
    "Übernehmen",                                                          // VLMSG_APPLY
    "Maßeinheiten",                                                        // VLMSG_MEASUREUNITS
    "Einheiten",                                                           // VLMSG_UNITS
    "Rate",                                                                // VLMSG_RATE
    "Alle Grafiken",                                                       // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                   // VLMSG_VIDEOFORWINDOWS
    "Datei",                                                               // VLMSG_FILE
    "Speicher",                                                            // VLMSG_MEM
    "Aktualisiert die Vorschau automatisch mit den gewählten Änderungen",  // VLMSG_LOCKPREVIEWHINT
    "Alle drucken",                                                        // VLMSG_PRINTALL
    "Auswahl drucken",                                                     // VLMSG_PRINTSELECTED
    "Gängige Grafikdateien",                                               // VLMSG_COMMONGRAPHICFILES
    "Alle Dateien",                                                        // VLMSG_ALLFILES
    "HSV",                                                                 // VLMSG_HSV
    "HSL",                                                                 // VLMSG_HSL
    "RGB",                                                                 // VLMSG_RGB
    "FFT",                                                                 // VLMSG_FFT
    "Schärfen",                                                            // VLMSG_SHARPEN
    "Kanäle",                                                              // VLMSG_CHANNELS
};
// Lengths in these texts are bytes, not characters, since the literals are UTF-8. "Größe" has 5
// letters but takes 7 bytes, because ö and ß need two each. Code that cuts a label or measures it
// with std::string::size() has to allow for that. VLMSG_CLOSE and VLMSG_CLOSE2 also part ways
// here: "Schließung" is the filter operation that goes with "Öffnung", while "Schließen" is the
// label for closing something.
static_assert(std::size(kGerman) == VLMSG_WORDCOUNT);

// Spanish
constexpr const char* kSpanish[] = {
    "Vista previa",                                                             // VLMSG_PREVIEW
    "Original",                                                                 // VLMSG_SOURCE
    "Resultado",                                                                // VLMSG_RESULT
    "Aceptar",                                                                  // VLMSG_OK
    "Cancelar",                                                                 // VLMSG_CANCEL
    "Bloquear vista previa",                                                    // VLMSG_LOCKPREVIEW
    "Copiar resultado en el original",                                          // VLMSG_COPYRESULTTOSOURCE
    "Contraste",                                                                // VLMSG_CONTRAST
    "Brillo",                                                                   // VLMSG_BRIGHTNESS
    "Tono",                                                                     // VLMSG_HUE
    "Saturación",                                                               // VLMSG_SATURATION
    "Valor",                                                                    // VLMSG_VALUE
    "Color base",                                                               // VLMSG_BASECOLOR
    "Color nuevo",                                                              // VLMSG_NEWCOLOR
    "Luminosidad",                                                              // VLMSG_LUMINOSITY
    "Rojo",                                                                     // VLMSG_RED
    "Verde",                                                                    // VLMSG_GREEN
    "Azul",                                                                     // VLMSG_BLUE
    "Valores del filtro",                                                       // VLMSG_FILTERVALUES
    "Ajustes predefinidos",                                                     // VLMSG_PRESETS
    "Divisor",                                                                  // VLMSG_DIVISOR
    "Cargar",                                                                   // VLMSG_LOAD
    "Guardar",                                                                  // VLMSG_SAVE
    "Ecualización",                                                             // VLMSG_EQUALIZATION
    "Umbral",                                                                   // VLMSG_THRESHOLD
    "Ecualizar",                                                                // VLMSG_EQUALIZE
    "Histograma",                                                               // VLMSG_HISTOGRAM
    "Gris",                                                                     // VLMSG_GRAY
    "Luz",                                                                      // VLMSG_LIGHT
    "Izquierda",                                                                // VLMSG_LEFT
    "Arriba",                                                                   // VLMSG_TOP
    "Ancho",                                                                    // VLMSG_WIDTH
    "Alto",                                                                     // VLMSG_HEIGHT
    "Color",                                                                    // VLMSG_COLOR
    "Cantidad de imagen original",                                              // VLMSG_SOURCEIMAGEQUANTITY
    "Lente",                                                                    // VLMSG_LENS
    "Refracción",                                                               // VLMSG_REFRACTION
    "Vista previa de parámetros",                                               // VLMSG_PARAMETERSPREVIEW
    "Calidad",                                                                  // VLMSG_QUALITY
    "Método DCT",                                                               // VLMSG_DCTMETHOD
    "Factor de suavizado",                                                      // VLMSG_SMOOTHINGFACTOR
    "Escala de grises",                                                         // VLMSG_GRAYSCALE
    "Huffman óptimo",                                                           // VLMSG_OPTIMALHUFFMAN
    "Tamaño original",                                                          // VLMSG_ORIGINALSIZE
    "Tamaño comprimido",                                                        // VLMSG_COMPRESSEDSIZE
    "Avanzado",                                                                 // VLMSG_ADVANCED
    "Progresivo",                                                               // VLMSG_PROGRESSIVE
    "Compresión",                                                               // VLMSG_COMPRESSION
    "Índice de imagen",                                                         // VLMSG_IMAGEINDEX
    "Fotométrica",                                                              // VLMSG_PHOTOMETRIC
    "Información del documento escaneado",                                      // VLMSG_SCANNDEDDOCUMENTINFO
    "Nombre",                                                                   // VLMSG_NAME
    "Descripción",                                                              // VLMSG_DESCRIPTION
    "Nombre de página",                                                         // VLMSG_PAGENAME
    "Número de página",                                                         // VLMSG_PAGENUMBER
    "de",                                                                       // VLMSG_OF
    "Posición horiz. (pulgadas)",                                               // VLMSG_HORIZPOSITIONINCH
    "Posición vert. (pulgadas)",                                                // VLMSG_VERTPOSITIONINCH
    "Colores",                                                                  // VLMSG_COLORS
    "Transparente",                                                             // VLMSG_TRANSPARENT
    "Color transparente",                                                       // VLMSG_TRANSPARENTCOLOR
    "Entrelazado",                                                              // VLMSG_INTERLACED
    "Fondo",                                                                    // VLMSG_BACKGROUND
    "Posición horiz.",                                                          // VLMSG_HORIZPOSITION
    "Posición vert.",                                                           // VLMSG_VERTPOSITION
    "Tiempo de retardo",                                                        // VLMSG_DELAYTIME
    "Filtro",                                                                   // VLMSG_FILTER
    "Onda",                                                                     // VLMSG_WAVE
    "Amplitud",                                                                 // VLMSG_AMPLITUDE
    "Longitud de onda",                                                         // VLMSG_WAVELENGTH
    "Fase",                                                                     // VLMSG_PHASE
    "Reflectante",                                                              // VLMSG_REFLECTIVE
    "Filtro de usuario",                                                        // VLMSG_USERFILTER
    "Filtros morfológicos",                                                     // VLMSG_MORPHFILTER
    "Tamaño de ventana",                                                        // VLMSG_WINDOWSIZE
    "Máximo",                                                                   // VLMSG_MAXIMUM
    "Mínimo",                                                                   // VLMSG_MINIMUM
    "Apertura",                                                                 // VLMSG_OPEN
    "Cierre",                                                                   // VLMSG_CLOSE
    "Girar",                                                                    // VLMSG_ROTATE
    "Voltear",                                                                  // VLMSG_FLIP
    "Horizontal",                                                               // VLMSG_FLIPHOR
    "Vertical",                                                                 // VLMSG_FLIPVER
    "Imagen en el dominio de la frecuencia",                                    // VLMSG_FREQUENCYDOMAINIMAGE
    "Seleccione la región que desea limpiar",                                   // VLMSG_SELECTTHEREGIONTOCLEAR
    "Borrar",                                                                   // VLMSG_CLEAR
    "Restablecer",                                                              // VLMSG_RESET
    "Animar",                                                                   // VLMSG_ANIMATE
    "Cargar filtro",                                                            // VLMSG_LOADFILTER
    "Guardar filtro",                                                           // VLMSG_SAVEFILTER
    "Mapa de relieve",                                                          // VLMSG_BUMPMAP
    "Imprimir",                                                                 // VLMSG_PRINT
    "Márgenes",                                                                 // VLMSG_MARGINS
    "pulgadas",                                                                 // VLMSG_INCHES
    "Derecha",                                                                  // VLMSG_RIGHT
    "Abajo",                                                                    // VLMSG_BOTTOM
    "Posición",                                                                 // VLMSG_POSITION
    "Tamaño",                                                                   // VLMSG_SIZE
    "Normal",                                                                   // VLMSG_NORMAL
    "Ajustar a la página",                                                      // VLMSG_FITTOPAGE
    "Estirar a la página",                                                      // VLMSG_STRETCHTOPAGE
    "Tamaño especificado",                                                      // VLMSG_SPECIFIEDSIZE
    "Corrección gamma",                                                         // VLMSG_GAMMACORRECTION
    "Valor",                                                                    // VLMSG_VALUE2
    "Configurar impresión",                                                     // VLMSG_PRINTSETUP
    "Margen izquierdo",                                                         // VLMSG_LEFTMARGIN
    "Margen superior",                                                          // VLMSG_TOPMARGIN
    "Margen derecho",                                                           // VLMSG_RIGHTMARGIN
    "Margen inferior",                                                          // VLMSG_BOTTOMMARGIN
    "Ubicación/tamaño",                                                         // VLMSG_LOCATIONSIZE
    "Arriba a la izquierda",                                                    // VLMSG_TOPLEFT
    "Arriba en el centro",                                                      // VLMSG_TOPCENTER
    "Arriba a la derecha",                                                      // VLMSG_TOPRIGHT
    "Centro a la izquierda",                                                    // VLMSG_CENTERLEFT
    "Centro",                                                                   // VLMSG_CENTER
    "Centro a la derecha",                                                      // VLMSG_CENTERRIGHT
    "Abajo a la izquierda",                                                     // VLMSG_BOTTOMLEFT
    "Abajo en el centro",                                                       // VLMSG_BOTTOMCENTER
    "Abajo a la derecha",                                                       // VLMSG_BOTTOMRIGHT
    "Cerrar",                                                                   // VLMSG_CLOSE2
    "Aplicar",                                                                  // VLMSG_APPLY
    "Unidades de medida",                                                       // VLMSG_MEASUREUNITS
    "Unidades",                                                                 // VLMSG_UNITS
    "Velocidad",                                                                // VLMSG_RATE
    "Todos los gráficos",                                                       // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                        // VLMSG_VIDEOFORWINDOWS
    "Archivo",                                                                  // VLMSG_FILE
    "Mem",                                                                      // VLMSG_MEM
    "Actualiza automáticamente la vista previa con los cambios seleccionados",  // VLMSG_LOCKPREVIEWHINT
    "Imprimir todo",                                                            // VLMSG_PRINTALL
    "Imprimir selección",                                                       // VLMSG_PRINTSELECTED
    "Archivos gráficos comunes",                                                // VLMSG_COMMONGRAPHICFILES
    "Todos los archivos",                                                       // VLMSG_ALLFILES
    "HSV",                                                                      // VLMSG_HSV
    "HSL",                                                                      // VLMSG_HSL
    "RGB",                                                                      // VLMSG_RGB
    "FFT",                                                                      // VLMSG_FFT
    "Enfocar",                                                                  // VLMSG_SHARPEN
    "Canales",                                                                  // VLMSG_CHANNELS
};
// The size check cannot notice a text copied into the wrong language or slot, and neighbouring
// languages make that easy: "Alto" is VLMSG_HEIGHT here but VLMSG_TOP in the Italian array.
// VLMSG_OK is "Aceptar", so code that wants to recognise the confirming button has to go by the
// word identifier and not by comparing the shown text with "OK".
static_assert(std::size(kSpanish) == VLMSG_WORDCOUNT);

// French
constexpr const char* kFrench[] = {
    "Aperçu",                                                               // VLMSG_PREVIEW
    "Original",                                                             // VLMSG_SOURCE
    "Résultat",                                                             // VLMSG_RESULT
    "OK",                                                                   // VLMSG_OK
    "Annuler",                                                              // VLMSG_CANCEL
    "Verrouiller l'aperçu",                                                 // VLMSG_LOCKPREVIEW
    "Copier le résultat vers l'original",                                   // VLMSG_COPYRESULTTOSOURCE
    "Contraste",                                                            // VLMSG_CONTRAST
    "Luminosité",                                                           // VLMSG_BRIGHTNESS
    "Teinte",                                                               // VLMSG_HUE
    "Saturation",                                                           // VLMSG_SATURATION
    "Valeur",                                                               // VLMSG_VALUE
    "Couleur de base",                                                      // VLMSG_BASECOLOR
    "Nouvelle couleur",                                                     // VLMSG_NEWCOLOR
    "Luminance",                                                            // VLMSG_LUMINOSITY
    "Rouge",                                                                // VLMSG_RED
    "Vert",                                                                 // VLMSG_GREEN
    "Bleu",                                                                 // VLMSG_BLUE
    "Valeurs du filtre",                                                    // VLMSG_FILTERVALUES
    "Préréglages",                                                          // VLMSG_PRESETS
    "Diviseur",                                                             // VLMSG_DIVISOR
    "Charger",                                                              // VLMSG_LOAD
    "Enregistrer",                                                          // VLMSG_SAVE
    "Égalisation",                                                          // VLMSG_EQUALIZATION
    "Seuil",                                                                // VLMSG_THRESHOLD
    "Égaliser",                                                             // VLMSG_EQUALIZE
    "Histogramme",                                                          // VLMSG_HISTOGRAM
    "Gris",                                                                 // VLMSG_GRAY
    "Lumière",                                                              // VLMSG_LIGHT
    "Gauche",                                                               // VLMSG_LEFT
    "Haut",                                                                 // VLMSG_TOP
    "Largeur",                                                              // VLMSG_WIDTH
    "Hauteur",                                                              // VLMSG_HEIGHT
    "Couleur",                                                              // VLMSG_COLOR
    "Quantité d'image originale",                                           // VLMSG_SOURCEIMAGEQUANTITY
    "Lentille",                                                             // VLMSG_LENS
    "Réfraction",                                                           // VLMSG_REFRACTION
    "Aperçu des paramètres",                                                // VLMSG_PARAMETERSPREVIEW
    "Qualité",                                                              // VLMSG_QUALITY
    "Méthode DCT",                                                          // VLMSG_DCTMETHOD
    "Facteur de lissage",                                                   // VLMSG_SMOOTHINGFACTOR
    "Niveaux de gris",                                                      // VLMSG_GRAYSCALE
    "Huffman optimal",                                                      // VLMSG_OPTIMALHUFFMAN
    "Taille originale",                                                     // VLMSG_ORIGINALSIZE
    "Taille compressée",                                                    // VLMSG_COMPRESSEDSIZE
    "Avancé",                                                               // VLMSG_ADVANCED
    "Progressif",                                                           // VLMSG_PROGRESSIVE
    "Compression",                                                          // VLMSG_COMPRESSION
    "Index de l'image",                                                     // VLMSG_IMAGEINDEX
    "Photométrie",                                                          // VLMSG_PHOTOMETRIC
    "Informations sur le document numérisé",                                // VLMSG_SCANNDEDDOCUMENTINFO
    "Nom",                                                                  // VLMSG_NAME
    "Description",                                                          // VLMSG_DESCRIPTION
    "Nom de la page",                                                       // VLMSG_PAGENAME
    "Numéro de page",                                                       // VLMSG_PAGENUMBER
    "sur",                                                                  // VLMSG_OF
    "Position horiz. (pouces)",                                             // VLMSG_HORIZPOSITIONINCH
    "Position vert. (pouces)",                                              // VLMSG_VERTPOSITIONINCH
    "Couleurs",                                                             // VLMSG_COLORS
    "Transparent",                                                          // VLMSG_TRANSPARENT
    "Couleur transparente",                                                 // VLMSG_TRANSPARENTCOLOR
    "Entrelacé",                                                            // VLMSG_INTERLACED
    "Arrière-plan",                                                         // VLMSG_BACKGROUND
    "Position horiz.",                                                      // VLMSG_HORIZPOSITION
    "Position vert.",                                                       // VLMSG_VERTPOSITION
    "Délai",                                                                // VLMSG_DELAYTIME
    "Filtre",                                                               // VLMSG_FILTER
    "Onde",                                                                 // VLMSG_WAVE
    "Amplitude",                                                            // VLMSG_AMPLITUDE
    "Longueur d'onde",                                                      // VLMSG_WAVELENGTH
    "Phase",                                                                // VLMSG_PHASE
    "Réfléchissant",                                                        // VLMSG_REFLECTIVE
    "Filtre personnalisé",                                                  // VLMSG_USERFILTER
    "Filtres morphologiques",                                               // VLMSG_MORPHFILTER
    "Taille de la fenêtre",                                                 // VLMSG_WINDOWSIZE
    "Maximum",                                                              // VLMSG_MAXIMUM
    "Minimum",                                                              // VLMSG_MINIMUM
    "Ouverture",                                                            // VLMSG_OPEN
    "Fermeture",                                                            // VLMSG_CLOSE
    "Rotation",                                                             // VLMSG_ROTATE
    "Retourner",                                                            // VLMSG_FLIP
    "Horizontal",                                                           // VLMSG_FLIPHOR
    "Vertical",                                                             // VLMSG_FLIPVER
    "Image dans le domaine fréquentiel",                                    // VLMSG_FREQUENCYDOMAINIMAGE
    "Sélectionnez la zone à nettoyer",                                      // VLMSG_SELECTTHEREGIONTOCLEAR
    "Effacer",                                                              // VLMSG_CLEAR
    "Réinitialiser",                                                        // VLMSG_RESET
    "Animer",                                                               // VLMSG_ANIMATE
    "Charger un filtre",                                                    // VLMSG_LOADFILTER
    "Enregistrer le filtre",                                                // VLMSG_SAVEFILTER
    "Placage de relief",                                                    // VLMSG_BUMPMAP
    "Imprimer",                                                             // VLMSG_PRINT
    "Marges",                                                               // VLMSG_MARGINS
    "pouces",                                                               // VLMSG_INCHES
    "Droite",                                                               // VLMSG_RIGHT
    "Bas",                                                                  // VLMSG_BOTTOM
    "Position",                                                             // VLMSG_POSITION
    "Taille",                                                               // VLMSG_SIZE
    "Normal",                                                               // VLMSG_NORMAL
    "Ajuster à la page",                                                    // VLMSG_FITTOPAGE
    "Étirer sur la page",                                                   // VLMSG_STRETCHTOPAGE
    "Taille spécifiée",                                                     // VLMSG_SPECIFIEDSIZE
    "Correction gamma",                                                     // VLMSG_GAMMACORRECTION
    "Valeur",                                                               // VLMSG_VALUE2
    "Configuration de l'impression",                                        // VLMSG_PRINTSETUP
    "Marge gauche",                                                         // VLMSG_LEFTMARGIN
    "Marge supérieure",                                                     // VLMSG_TOPMARGIN
    "Marge droite",                                                         // VLMSG_RIGHTMARGIN
    "Marge inférieure",                                                     // VLMSG_BOTTOMMARGIN
    "Position/taille",                                                      // VLMSG_LOCATIONSIZE
    "En haut à gauche",                                                     // VLMSG_TOPLEFT
    "En haut au centre",                                                    // VLMSG_TOPCENTER
    "En haut à droite",                                                     // VLMSG_TOPRIGHT
    "Au centre à gauche",                                                   // VLMSG_CENTERLEFT
    "Centre",                                                               // VLMSG_CENTER
    "Au centre à droite",                                                   // VLMSG_CENTERRIGHT
    "En bas à gauche",                                                      // VLMSG_BOTTOMLEFT
    "En bas au centre",                                                     // VLMSG_BOTTOMCENTER
    "En bas à droite",                                                      // VLMSG_BOTTOMRIGHT
    "Fermer",                                                               // VLMSG_CLOSE2
    "Appliquer",                                                            // VLMSG_APPLY
    "Unités de mesure",                                                     // VLMSG_MEASUREUNITS
    "Unités",                                                               // VLMSG_UNITS
    "Fréquence",                                                            // VLMSG_RATE
    "Tous les graphiques",                                                  // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                    // VLMSG_VIDEOFORWINDOWS
    "Fichier",                                                              // VLMSG_FILE
    "Mém.",                                                                 // VLMSG_MEM
    "Met à jour automatiquement l'aperçu avec les modifications choisies",  // VLMSG_LOCKPREVIEWHINT
    "Tout imprimer",                                                        // VLMSG_PRINTALL
    "Imprimer la sélection",                                                // VLMSG_PRINTSELECTED
    "Fichiers graphiques courants",                                         // VLMSG_COMMONGRAPHICFILES
    "Tous les fichiers",                                                    // VLMSG_ALLFILES
    "TSV",                                                                  // VLMSG_HSV
    "TSL",                                                                  // VLMSG_HSL
    "RVB",                                                                  // VLMSG_RGB
    "FFT",                                                                  // VLMSG_FFT
    "Netteté",                                                              // VLMSG_SHARPEN
    "Canaux",                                                               // VLMSG_CHANNELS
};
// Abbreviations are translated as well: VLMSG_HSV is "TSV", VLMSG_HSL is "TSL" and VLMSG_RGB is
// "RVB", while VLMSG_FFT stays "FFT". These entries are therefore labels for people, and a colour
// model cannot be recognised by reading its label back. VLMSG_MEM is the shortened "Mém.", with
// its full stop as part of the text, so a caller that adds punctuation of its own would double it.
static_assert(std::size(kFrench) == VLMSG_WORDCOUNT);

// Portuguese
constexpr const char* kPortuguese[] = {
    "Visualização",                                                            // VLMSG_PREVIEW
    "Original",                                                                // VLMSG_SOURCE
    "Resultado",                                                               // VLMSG_RESULT
    "OK",                                                                      // VLMSG_OK
    "Cancelar",                                                                // VLMSG_CANCEL
    "Bloquear visualização",                                                   // VLMSG_LOCKPREVIEW
    "Copiar resultado para o original",                                        // VLMSG_COPYRESULTTOSOURCE
    "Contraste",                                                               // VLMSG_CONTRAST
    "Brilho",                                                                  // VLMSG_BRIGHTNESS
    "Matiz",                                                                   // VLMSG_HUE
    "Saturação",                                                               // VLMSG_SATURATION
    "Valor",                                                                   // VLMSG_VALUE
    "Cor base",                                                                // VLMSG_BASECOLOR
    "Nova cor",                                                                // VLMSG_NEWCOLOR
    "Luminosidade",                                                            // VLMSG_LUMINOSITY
    "Vermelho",                                                                // VLMSG_RED
    "Verde",                                                                   // VLMSG_GREEN
    "Azul",                                                                    // VLMSG_BLUE
    "Valores do filtro",                                                       // VLMSG_FILTERVALUES
    "Predefinições",                                                           // VLMSG_PRESETS
    "Divisor",                                                                 // VLMSG_DIVISOR
    "Carregar",                                                                // VLMSG_LOAD
    "Salvar",                                                                  // VLMSG_SAVE
    "Equalização",                                                             // VLMSG_EQUALIZATION
    "Limiar",                                                                  // VLMSG_THRESHOLD
    "Equalizar",                                                               // VLMSG_EQUALIZE
    "Histograma",                                                              // VLMSG_HISTOGRAM
    "Cinza",                                                                   // VLMSG_GRAY
    "Luz",                                                                     // VLMSG_LIGHT
    "Esquerda",                                                                // VLMSG_LEFT
    "Topo",                                                                    // VLMSG_TOP
    "Largura",                                                                 // VLMSG_WIDTH
    "Altura",                                                                  // VLMSG_HEIGHT
    "Cor",                                                                     // VLMSG_COLOR
    "Quantidade da imagem original",                                           // VLMSG_SOURCEIMAGEQUANTITY
    "Lente",                                                                   // VLMSG_LENS
    "Refração",                                                                // VLMSG_REFRACTION
    "Visualização dos parâmetros",                                             // VLMSG_PARAMETERSPREVIEW
    "Qualidade",                                                               // VLMSG_QUALITY
    "Método DCT",                                                              // VLMSG_DCTMETHOD
    "Fator de suavização",                                                     // VLMSG_SMOOTHINGFACTOR
    "Escala de cinza",                                                         // VLMSG_GRAYSCALE
    "Huffman otimizado",                                                       // VLMSG_OPTIMALHUFFMAN
    "Tamanho original",                                                        // VLMSG_ORIGINALSIZE
    "Tamanho comprimido",                                                      // VLMSG_COMPRESSEDSIZE
    "Avançado",                                                                // VLMSG_ADVANCED
    "Progressivo",                                                             // VLMSG_PROGRESSIVE
    "Compressão",                                                              // VLMSG_COMPRESSION
    "Índice da imagem",                                                        // VLMSG_IMAGEINDEX
    "Fotométrico",                                                             // VLMSG_PHOTOMETRIC
    "Informações do documento digitalizado",                                   // VLMSG_SCANNDEDDOCUMENTINFO
    "Nome",                                                                    // VLMSG_NAME
    "Descrição",                                                               // VLMSG_DESCRIPTION
    "Nome da página",                                                          // VLMSG_PAGENAME
    "Número da página",                                                        // VLMSG_PAGENUMBER
    "de",                                                                      // VLMSG_OF
    "Posição horiz. (polegadas)",                                              // VLMSG_HORIZPOSITIONINCH
    "Posição vert. (polegadas)",                                               // VLMSG_VERTPOSITIONINCH
    "Cores",                                                                   // VLMSG_COLORS
    "Transparente",                                                            // VLMSG_TRANSPARENT
    "Cor transparente",                                                        // VLMSG_TRANSPARENTCOLOR
    "Entrelaçado",                                                             // VLMSG_INTERLACED
    "Fundo",                                                                   // VLMSG_BACKGROUND
    "Posição horiz.",                                                          // VLMSG_HORIZPOSITION
    "Posição vert.",                                                           // VLMSG_VERTPOSITION
    "Tempo de atraso",                                                         // VLMSG_DELAYTIME
    "Filtro",                                                                  // VLMSG_FILTER
    "Onda",                                                                    // VLMSG_WAVE
    "Amplitude",                                                               // VLMSG_AMPLITUDE
    "Comprimento de onda",                                                     // VLMSG_WAVELENGTH
    "Fase",                                                                    // VLMSG_PHASE
    "Reflexivo",                                                               // VLMSG_REFLECTIVE
    "Filtro do usuário",                                                       // VLMSG_USERFILTER
    "Filtros morfológicos",                                                    // VLMSG_MORPHFILTER
    "Tamanho da janela",                                                       // VLMSG_WINDOWSIZE
    "Máximo",                                                                  // VLMSG_MAXIMUM
    "Mínimo",                                                                  // VLMSG_MINIMUM
    "Abertura",                                                                // VLMSG_OPEN
    "Fechamento",                                                              // VLMSG_CLOSE
    "Girar",                                                                   // VLMSG_ROTATE
    "Inverter",                                                                // VLMSG_FLIP
    "Horizontal",                                                              // VLMSG_FLIPHOR
    "Vertical",                                                                // VLMSG_FLIPVER
    "Imagem no domínio da frequência",                                         // VLMSG_FREQUENCYDOMAINIMAGE
    "Selecione a região a limpar",                                             // VLMSG_SELECTTHEREGIONTOCLEAR
    "Limpar",                                                                  // VLMSG_CLEAR
    "Redefinir",                                                               // VLMSG_RESET
    "Animar",                                                                  // VLMSG_ANIMATE
    "Carregar filtro",                                                         // VLMSG_LOADFILTER
    "Salvar filtro",                                                           // VLMSG_SAVEFILTER
    "Mapa de relevo",                                                          // VLMSG_BUMPMAP
    "Imprimir",                                                                // VLMSG_PRINT
    "Margens",                                                                 // VLMSG_MARGINS
    "polegadas",                                                               // VLMSG_INCHES
    "Direita",                                                                 // VLMSG_RIGHT
    "Inferior",                                                                // VLMSG_BOTTOM
    "Posição",                                                                 // VLMSG_POSITION
    "Tamanho",                                                                 // VLMSG_SIZE
    "Normal",                                                                  // VLMSG_NORMAL
    "Ajustar à página",                                                        // VLMSG_FITTOPAGE
    "Esticar na página",                                                       // VLMSG_STRETCHTOPAGE
    "Tamanho especificado",                                                    // VLMSG_SPECIFIEDSIZE
    "Correção de gama",                                                        // VLMSG_GAMMACORRECTION
    "Valor",                                                                   // VLMSG_VALUE2
    "Configurar impressão",                                                    // VLMSG_PRINTSETUP
    "Margem esquerda",                                                         // VLMSG_LEFTMARGIN
    "Margem superior",                                                         // VLMSG_TOPMARGIN
    "Margem direita",                                                          // VLMSG_RIGHTMARGIN
    "Margem inferior",                                                         // VLMSG_BOTTOMMARGIN
    "Local/tamanho",                                                           // VLMSG_LOCATIONSIZE
    "Superior esquerdo",                                                       // VLMSG_TOPLEFT
    "Superior central",                                                        // VLMSG_TOPCENTER
    "Superior direito",                                                        // VLMSG_TOPRIGHT
    "Centro esquerdo",                                                         // VLMSG_CENTERLEFT
    "Centro",                                                                  // VLMSG_CENTER
    "Centro direito",                                                          // VLMSG_CENTERRIGHT
    "Inferior esquerdo",                                                       // VLMSG_BOTTOMLEFT
    "Inferior central",                                                        // VLMSG_BOTTOMCENTER
    "Inferior direito",                                                        // VLMSG_BOTTOMRIGHT
    "Fechar",                                                                  // VLMSG_CLOSE2
    "Aplicar",                                                                 // VLMSG_APPLY
    "Unidades de medida",                                                      // VLMSG_MEASUREUNITS
    "Unidades",                                                                // VLMSG_UNITS
    "Taxa",                                                                    // VLMSG_RATE
    "Todos os gráficos",                                                       // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                       // VLMSG_VIDEOFORWINDOWS
    "Arquivo",                                                                 // VLMSG_FILE
    "Mem",                                                                     // VLMSG_MEM
    "Atualiza automaticamente a visualização com as alterações selecionadas",  // VLMSG_LOCKPREVIEWHINT
    "Imprimir tudo",                                                           // VLMSG_PRINTALL
    "Imprimir selecionados",                                                   // VLMSG_PRINTSELECTED
    "Arquivos gráficos comuns",                                                // VLMSG_COMMONGRAPHICFILES
    "Todos os arquivos",                                                       // VLMSG_ALLFILES
    "HSV",                                                                     // VLMSG_HSV
    "HSL",                                                                     // VLMSG_HSL
    "RGB",                                                                     // VLMSG_RGB
    "FFT",                                                                     // VLMSG_FFT
    "Nitidez",                                                                 // VLMSG_SHARPEN
    "Canais",                                                                  // VLMSG_CHANNELS
};
// One set of texts covers every Portuguese locale, and its wording follows Brazilian usage, as in
// "Arquivo" for VLMSG_FILE and "Salvar" for VLMSG_SAVE. The single-edge and corner labels also use
// different words: VLMSG_TOP is "Topo" while VLMSG_TOPLEFT is "Superior esquerdo". A change to one
// of them does not carry over to the other, so related entries need to be looked at together.
static_assert(std::size(kPortuguese) == VLMSG_WORDCOUNT);

// Greek
constexpr const char* kGreek[] = {
    "Προεπισκόπηση",                                                       // VLMSG_PREVIEW
    "Πρωτότυπο",                                                           // VLMSG_SOURCE
    "Αποτέλεσμα",                                                          // VLMSG_RESULT
    "OK",                                                                  // VLMSG_OK
    "Άκυρο",                                                               // VLMSG_CANCEL
    "Κλείδωμα προεπισκόπησης",                                             // VLMSG_LOCKPREVIEW
    "Αντιγραφή αποτελέσματος στο πρωτότυπο",                               // VLMSG_COPYRESULTTOSOURCE
    "Αντίθεση",                                                            // VLMSG_CONTRAST
    "Φωτεινότητα",                                                         // VLMSG_BRIGHTNESS
    "Απόχρωση",                                                            // VLMSG_HUE
    "Κορεσμός",                                                            // VLMSG_SATURATION
    "Τιμή",                                                                // VLMSG_VALUE
    "Βασικό χρώμα",                                                        // VLMSG_BASECOLOR
    "Νέο χρώμα",                                                           // VLMSG_NEWCOLOR
    "Λαμπρότητα",                                                          // VLMSG_LUMINOSITY
    "Κόκκινο",                                                             // VLMSG_RED
    "Πράσινο",                                                             // VLMSG_GREEN
    "Μπλε",                                                                // VLMSG_BLUE
    "Τιμές φίλτρου",                                                       // VLMSG_FILTERVALUES
    "Προεπιλογές",                                                         // VLMSG_PRESETS
    "Διαιρέτης",                                                           // VLMSG_DIVISOR
    "Φόρτωση",                                                             // VLMSG_LOAD
    "Αποθήκευση",                                                          // VLMSG_SAVE
    "Εξίσωση",                                                             // VLMSG_EQUALIZATION
    "Κατώφλι",                                                             // VLMSG_THRESHOLD
    "Εξισορρόπηση",                                                        // VLMSG_EQUALIZE
    "Ιστόγραμμα",                                                          // VLMSG_HISTOGRAM
    "Γκρι",                                                                // VLMSG_GRAY
    "Φως",                                                                 // VLMSG_LIGHT
    "Αριστερά",                                                            // VLMSG_LEFT
    "Πάνω",                                                                // VLMSG_TOP
    "Πλάτος",                                                              // VLMSG_WIDTH
    "Ύψος",                                                                // VLMSG_HEIGHT
    "Χρώμα",                                                               // VLMSG_COLOR
    "Ποσοστό αρχικής εικόνας",                                             // VLMSG_SOURCEIMAGEQUANTITY
    "Φακός",                                                               // VLMSG_LENS
    "Διάθλαση",                                                            // VLMSG_REFRACTION
    "Προεπισκόπηση παραμέτρων",                                            // VLMSG_PARAMETERSPREVIEW
    "Ποιότητα",                                                            // VLMSG_QUALITY
    "Μέθοδος DCT",                                                         // VLMSG_DCTMETHOD
    "Συντελεστής εξομάλυνσης",                                             // VLMSG_SMOOTHINGFACTOR
    "Κλίμακα του γκρι",                                                    // VLMSG_GRAYSCALE
    "Βέλτιστο Huffman",                                                    // VLMSG_OPTIMALHUFFMAN
    "Αρχικό μέγεθος",                                                      // VLMSG_ORIGINALSIZE
    "Συμπιεσμένο μέγεθος",                                                 // VLMSG_COMPRESSEDSIZE
    "Για προχωρημένους",                                                   // VLMSG_ADVANCED
    "Προοδευτικό",                                                         // VLMSG_PROGRESSIVE
    "Συμπίεση",                                                            // VLMSG_COMPRESSION
    "Δείκτης εικόνας",                                                     // VLMSG_IMAGEINDEX
    "Φωτομετρία",                                                          // VLMSG_PHOTOMETRIC
    "Πληροφορίες σαρωμένου εγγράφου",                                      // VLMSG_SCANNDEDDOCUMENTINFO
    "Όνομα",                                                               // VLMSG_NAME
    "Περιγραφή",                                                           // VLMSG_DESCRIPTION
    "Όνομα σελίδας",                                                       // VLMSG_PAGENAME
    "Αριθμός σελίδας",                                                     // VLMSG_PAGENUMBER
    "από",                                                                 // VLMSG_OF
    "Οριζ. θέση (ίντσες)",                                                 // VLMSG_HORIZPOSITIONINCH
    "Κατακ. θέση (ίντσες)",                                                // VLMSG_VERTPOSITIONINCH
    "Χρώματα",                                                             // VLMSG_COLORS
    "Διαφανές",                                                            // VLMSG_TRANSPARENT
    "Διαφανές χρώμα",                                                      // VLMSG_TRANSPARENTCOLOR
    "Πεπλεγμένο",                                                          // VLMSG_INTERLACED
    "Φόντο",                                                               // VLMSG_BACKGROUND
    "Οριζ. θέση",                                                          // VLMSG_HORIZPOSITION
    "Κατακ. θέση",                                                         // VLMSG_VERTPOSITION
    "Χρόνος καθυστέρησης",                                                 // VLMSG_DELAYTIME
    "Φίλτρο",                                                              // VLMSG_FILTER
    "Κύμα",                                                                // VLMSG_WAVE
    "Πλάτος κύματος",                                                      // VLMSG_AMPLITUDE
    "Μήκος κύματος",                                                       // VLMSG_WAVELENGTH
    "Φάση",                                                                // VLMSG_PHASE
    "Ανακλαστικό",                                                         // VLMSG_REFLECTIVE
    "Φίλτρο χρήστη",                                                       // VLMSG_USERFILTER
    "Μορφολογικά φίλτρα",                                                  // VLMSG_MORPHFILTER
    "Μέγεθος παραθύρου",                                                   // VLMSG_WINDOWSIZE
    "Μέγιστο",                                                             // VLMSG_MAXIMUM
    "Ελάχιστο",                                                            // VLMSG_MINIMUM
    "Διάνοιξη",                                                            // VLMSG_OPEN
    "Σύγκλειση",                                                           // VLMSG_CLOSE
    "Περιστροφή",                                                          // VLMSG_ROTATE
    "Αναστροφή",                                                           // VLMSG_FLIP
    "Οριζόντια",                                                           // VLMSG_FLIPHOR
    "Κατακόρυφα",                                                          // VLMSG_FLIPVER
    "Εικόνα στο πεδίο συχνοτήτων",                                         // VLMSG_FREQUENCYDOMAINIMAGE
    "Επιλέξτε την περιοχή προς καθαρισμό",                                 // VLMSG_SELECTTHEREGIONTOCLEAR
    "Απαλοιφή",                                                            // VLMSG_CLEAR
    "Επαναφορά",                                                           // VLMSG_RESET
    "Κίνηση",                                                              // VLMSG_ANIMATE
    "Φόρτωση φίλτρου",                                                     // VLMSG_LOADFILTER
    "Αποθήκευση φίλτρου",                                                  // VLMSG_SAVEFILTER
    "Χάρτης ανάγλυφου",                                                    // VLMSG_BUMPMAP
    "Εκτύπωση",                                                            // VLMSG_PRINT
    "Περιθώρια",                                                           // VLMSG_MARGINS
    "ίντσες",                                                              // VLMSG_INCHES
    "Δεξιά",                                                               // VLMSG_RIGHT
    "Κάτω",                                                                // VLMSG_BOTTOM
    "Θέση",                                                                // VLMSG_POSITION
    "Μέγεθος",                                                             // VLMSG_SIZE
    "Κανονικό",                                                            // VLMSG_NORMAL
    "Προσαρμογή στη σελίδα",                                               // VLMSG_FITTOPAGE
    "Επέκταση στη σελίδα",                                                 // VLMSG_STRETCHTOPAGE
    "Καθορισμένο μέγεθος",                                                 // VLMSG_SPECIFIEDSIZE
    "Διόρθωση γάμμα",                                                      // VLMSG_GAMMACORRECTION
    "Τιμή",                                                                // VLMSG_VALUE2
    "Ρύθμιση εκτύπωσης",                                                   // VLMSG_PRINTSETUP
    "Αριστερό περιθώριο",                                                  // VLMSG_LEFTMARGIN
    "Επάνω περιθώριο",                                                     // VLMSG_TOPMARGIN
    "Δεξί περιθώριο",                                                      // VLMSG_RIGHTMARGIN
    "Κάτω περιθώριο",                                                      // VLMSG_BOTTOMMARGIN
    "Θέση/μέγεθος",                                                        // VLMSG_LOCATIONSIZE
    "Πάνω αριστερά",                                                       // VLMSG_TOPLEFT
    "Πάνω στο κέντρο",                                                     // VLMSG_TOPCENTER
    "Πάνω δεξιά",                                                          // VLMSG_TOPRIGHT
    "Κέντρο αριστερά",                                                     // VLMSG_CENTERLEFT
    "Κέντρο",                                                              // VLMSG_CENTER
    "Κέντρο δεξιά",                                                        // VLMSG_CENTERRIGHT
    "Κάτω αριστερά",                                                       // VLMSG_BOTTOMLEFT
    "Κάτω στο κέντρο",                                                     // VLMSG_BOTTOMCENTER
    "Κάτω δεξιά",                                                          // VLMSG_BOTTOMRIGHT
    "Κλείσιμο",                                                            // VLMSG_CLOSE2
    "Εφαρμογή",                                                            // VLMSG_APPLY
    "Μονάδες μέτρησης",                                                    // VLMSG_MEASUREUNITS
    "Μονάδες",                                                             // VLMSG_UNITS
    "Ρυθμός",                                                              // VLMSG_RATE
    "Όλα τα γραφικά",                                                      // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                   // VLMSG_VIDEOFORWINDOWS
    "Αρχείο",                                                              // VLMSG_FILE
    "Μνήμη",                                                               // VLMSG_MEM
    "Ενημερώνει αυτόματα την προεπισκόπηση με τις αλλαγές που επιλέξατε",  // VLMSG_LOCKPREVIEWHINT
    "Εκτύπωση όλων",                                                       // VLMSG_PRINTALL
    "Εκτύπωση επιλεγμένων",                                                // VLMSG_PRINTSELECTED
    "Κοινά αρχεία γραφικών",                                               // VLMSG_COMMONGRAPHICFILES
    "Όλα τα αρχεία",                                                       // VLMSG_ALLFILES
    "HSV",                                                                 // VLMSG_HSV
    "HSL",                                                                 // VLMSG_HSL
    "RGB",                                                                 // VLMSG_RGB
    "FFT",                                                                 // VLMSG_FFT
    "Όξυνση",                                                              // VLMSG_SHARPEN
    "Κανάλια",                                                             // VLMSG_CHANNELS
};
// VLMSG_AMPLITUDE is "Πλάτος κύματος" and not just "Πλάτος", because the bare word is already the
// text of VLMSG_WIDTH. Shortening it would give width and amplitude the same label. The table
// itself does not ask for distinct texts: VLMSG_VALUE and VLMSG_VALUE2 are both "Τιμή". Text
// therefore cannot serve as a key for finding the word it came from; the position in the array is
// the only identity an entry has.
static_assert(std::size(kGreek) == VLMSG_WORDCOUNT);

// Russian
constexpr const char* kRussian[] = {
    "Просмотр",                                                       // VLMSG_PREVIEW
    "Оригинал",                                                       // VLMSG_SOURCE
    "Результат",                                                      // VLMSG_RESULT
    "ОК",                                                             // VLMSG_OK
    "Отмена",                                                         // VLMSG_CANCEL
    "Закрепить просмотр",                                             // VLMSG_LOCKPREVIEW
    "Копировать результат в оригинал",                                // VLMSG_COPYRESULTTOSOURCE
    "Контраст",                                                       // VLMSG_CONTRAST
    "Яркость",                                                        // VLMSG_BRIGHTNESS
    "Цветовой тон",                                                   // VLMSG_HUE
    "Насыщенность",                                                   // VLMSG_SATURATION
    "Значение",                                                       // VLMSG_VALUE
    "Базовый цвет",                                                   // VLMSG_BASECOLOR
    "Новый цвет",                                                     // VLMSG_NEWCOLOR
    "Светимость",                                                     // VLMSG_LUMINOSITY
    "Красный",                                                        // VLMSG_RED
    "Зелёный",                                                        // VLMSG_GREEN
    "Синий",                                                          // VLMSG_BLUE
    "Значения фильтра",                                               // VLMSG_FILTERVALUES
    "Наборы настроек",                                                // VLMSG_PRESETS
    "Делитель",                                                       // VLMSG_DIVISOR
    "Загрузить",                                                      // VLMSG_LOAD
    "Сохранить",                                                      // VLMSG_SAVE
    "Выравнивание",                                                   // VLMSG_EQUALIZATION
    "Порог",                                                          // VLMSG_THRESHOLD
    "Выровнять",                                                      // VLMSG_EQUALIZE
    "Гистограмма",                                                    // VLMSG_HISTOGRAM
    "Серый",                                                          // VLMSG_GRAY
    "Свет",                                                           // VLMSG_LIGHT
    "Слева",                                                          // VLMSG_LEFT
    "Сверху",                                                         // VLMSG_TOP
    "Ширина",                                                         // VLMSG_WIDTH
    "Высота",                                                         // VLMSG_HEIGHT
    "Цвет",                                                           // VLMSG_COLOR
    "Доля исходного изображения",                                     // VLMSG_SOURCEIMAGEQUANTITY
    "Линза",                                                          // VLMSG_LENS
    "Преломление",                                                    // VLMSG_REFRACTION
    "Просмотр параметров",                                            // VLMSG_PARAMETERSPREVIEW
    "Качество",                                                       // VLMSG_QUALITY
    "Метод DCT",                                                      // VLMSG_DCTMETHOD
    "Коэффициент сглаживания",                                        // VLMSG_SMOOTHINGFACTOR
    "Оттенки серого",                                                 // VLMSG_GRAYSCALE
    "Оптимальный Хаффман",                                            // VLMSG_OPTIMALHUFFMAN
    "Исходный размер",                                                // VLMSG_ORIGINALSIZE
    "Размер после сжатия",                                            // VLMSG_COMPRESSEDSIZE
    "Дополнительно",                                                  // VLMSG_ADVANCED
    "Прогрессивный",                                                  // VLMSG_PROGRESSIVE
    "Сжатие",                                                         // VLMSG_COMPRESSION
    "Номер изображения",                                              // VLMSG_IMAGEINDEX
    "Фотометрия",                                                     // VLMSG_PHOTOMETRIC
    "Сведения об отсканированном документе",                          // VLMSG_SCANNDEDDOCUMENTINFO
    "Имя",                                                            // VLMSG_NAME
    "Описание",                                                       // VLMSG_DESCRIPTION
    "Имя страницы",                                                   // VLMSG_PAGENAME
    "Номер страницы",                                                 // VLMSG_PAGENUMBER
    "из",                                                             // VLMSG_OF
    "Гориз. позиция (дюймы)",                                         // VLMSG_HORIZPOSITIONINCH
    "Верт. позиция (дюймы)",                                          // VLMSG_VERTPOSITIONINCH
    "Цвета",                                                          // VLMSG_COLORS
    "Прозрачный",                                                     // VLMSG_TRANSPARENT
    "Прозрачный цвет",                                                // VLMSG_TRANSPARENTCOLOR
    "Чересстрочный",                                                  // VLMSG_INTERLACED
    "Фон",                                                            // VLMSG_BACKGROUND
    "Гориз. позиция",                                                 // VLMSG_HORIZPOSITION
    "Верт. позиция",                                                  // VLMSG_VERTPOSITION
    "Задержка",                                                       // VLMSG_DELAYTIME
    "Фильтр",                                                         // VLMSG_FILTER
    "Волна",                                                          // VLMSG_WAVE
    "Амплитуда",                                                      // VLMSG_AMPLITUDE
    "Длина волны",                                                    // VLMSG_WAVELENGTH
    "Фаза",                                                           // VLMSG_PHASE
    "Отражающий",                                                     // VLMSG_REFLECTIVE
    "Пользовательский фильтр",                                        // VLMSG_USERFILTER
    "Морфологические фильтры",                                        // VLMSG_MORPHFILTER
    "Размер окна",                                                    // VLMSG_WINDOWSIZE
    "Максимум",                                                       // VLMSG_MAXIMUM
    "Минимум",                                                        // VLMSG_MINIMUM
    "Размыкание",                                                     // VLMSG_OPEN
    "Замыкание",                                                      // VLMSG_CLOSE
    "Повернуть",                                                      // VLMSG_ROTATE
    "Отразить",                                                       // VLMSG_FLIP
    "По горизонтали",                                                 // VLMSG_FLIPHOR
    "По вертикали",                                                   // VLMSG_FLIPVER
    "Изображение в частотной области",                                // VLMSG_FREQUENCYDOMAINIMAGE
    "Выберите область для очистки",                                   // VLMSG_SELECTTHEREGIONTOCLEAR
    "Очистить",                                                       // VLMSG_CLEAR
    "Сбросить",                                                       // VLMSG_RESET
    "Анимировать",                                                    // VLMSG_ANIMATE
    "Загрузить фильтр",                                               // VLMSG_LOADFILTER
    "Сохранить фильтр",                                               // VLMSG_SAVEFILTER
    "Карта рельефа",                                                  // VLMSG_BUMPMAP
    "Печать",                                                         // VLMSG_PRINT
    "Поля",                                                           // VLMSG_MARGINS
    "дюймы",                                                          // VLMSG_INCHES
    "Справа",                                                         // VLMSG_RIGHT
    "Снизу",                                                          // VLMSG_BOTTOM
    "Положение",                                                      // VLMSG_POSITION
    "Размер",                                                         // VLMSG_SIZE
    "Обычный",                                                        // VLMSG_NORMAL
    "По размеру страницы",                                            // VLMSG_FITTOPAGE
    "Растянуть на страницу",                                          // VLMSG_STRETCHTOPAGE
    "Заданный размер",                                                // VLMSG_SPECIFIEDSIZE
    "Гамма-коррекция",                                                // VLMSG_GAMMACORRECTION
    "Значение",                                                       // VLMSG_VALUE2
    "Настройка печати",                                               // VLMSG_PRINTSETUP
    "Левое поле",                                                     // VLMSG_LEFTMARGIN
    "Верхнее поле",                                                   // VLMSG_TOPMARGIN
    "Правое поле",                                                    // VLMSG_RIGHTMARGIN
    "Нижнее поле",                                                    // VLMSG_BOTTOMMARGIN
    "Положение/размер",                                               // VLMSG_LOCATIONSIZE
    "Сверху слева",                                                   // VLMSG_TOPLEFT
    "Сверху по центру",                                               // VLMSG_TOPCENTER
    "Сверху справа",                                                  // VLMSG_TOPRIGHT
    "По центру слева",                                                // VLMSG_CENTERLEFT
    "По центру",                                                      // VLMSG_CENTER
    "По центру справа",                                               // VLMSG_CENTERRIGHT
    "Снизу слева",                                                    // VLMSG_BOTTOMLEFT
    "Снизу по центру",                                                // VLMSG_BOTTOMCENTER
    "Снизу справа",                                                   // VLMSG_BOTTOMRIGHT
    "Закрыть",                                                        // VLMSG_CLOSE2
    "Применить",                                                      // VLMSG_APPLY
    "Единицы измерения",                                              // VLMSG_MEASUREUNITS
    "Единицы",                                                        // VLMSG_UNITS
    "Частота",                                                        // VLMSG_RATE
    "Все изображения",                                                // VLMSG_ALLGRAPHICS
    "Video for Windows",                                              // VLMSG_VIDEOFORWINDOWS
    "Файл",                                                           // VLMSG_FILE
    "Память",                                                         // VLMSG_MEM
    "Автоматически обновляет просмотр с учётом выбранных изменений",  // VLMSG_LOCKPREVIEWHINT
    "Печатать все",                                                   // VLMSG_PRINTALL
    "Печатать выбранное",                                             // VLMSG_PRINTSELECTED
    "Распространённые графические файлы",                             // VLMSG_COMMONGRAPHICFILES
    "Все файлы",                                                      // VLMSG_ALLFILES
    "HSV",                                                            // VLMSG_HSV
    "HSL",                                                            // VLMSG_HSL
    "RGB",                                                            // VLMSG_RGB
    "БПФ",                                                            // VLMSG_FFT
    "Резкость",                                                       // VLMSG_SHARPEN
    "Каналы",                                                         // VLMSG_CHANNELS
};
// VLMSG_FFT is translated to "БПФ" here, while VLMSG_HSV, VLMSG_HSL and VLMSG_RGB keep their Latin
// letters, so the choice differs from word to word and from language to language. VLMSG_OPEN and
// VLMSG_CLOSE are "Размыкание" and "Замыкание", the terms for the two morphological operations.
// Replacing them with the everyday words for opening and closing a file would change their
// meaning; the everyday "Закрыть" belongs to VLMSG_CLOSE2.
static_assert(std::size(kRussian) == VLMSG_WORDCOUNT);

// Dutch
constexpr const char* kDutch[] = {
    "Voorbeeld",                                                       // VLMSG_PREVIEW
    "Origineel",                                                       // VLMSG_SOURCE
    "Resultaat",                                                       // VLMSG_RESULT
    "OK",                                                              // VLMSG_OK
    "Annuleren",                                                       // VLMSG_CANCEL
    "Voorbeeld vergrendelen",                                          // VLMSG_LOCKPREVIEW
    "Resultaat naar origineel kopiëren",                               // VLMSG_COPYRESULTTOSOURCE
    "Contrast",                                                        // VLMSG_CONTRAST
    "Helderheid",                                                      // VLMSG_BRIGHTNESS
    "Tint",                                                            // VLMSG_HUE
    "Verzadiging",                                                     // VLMSG_SATURATION
    "Waarde",                                                          // VLMSG_VALUE
    "Basiskleur",                                                      // VLMSG_BASECOLOR
    "Nieuwe kleur",                                                    // VLMSG_NEWCOLOR
    "Lichtsterkte",                                                    // VLMSG_LUMINOSITY
    "Rood",                                                            // VLMSG_RED
    "Groen",                                                           // VLMSG_GREEN
    "Blauw",                                                           // VLMSG_BLUE
    "Filterwaarden",                                                   // VLMSG_FILTERVALUES
    "Voorinstellingen",                                                // VLMSG_PRESETS
    "Deler",                                                           // VLMSG_DIVISOR
    "Laden",                                                           // VLMSG_LOAD
    "Opslaan",                                                         // VLMSG_SAVE
    "Egalisatie",                                                      // VLMSG_EQUALIZATION
    "Drempel",                                                         // VLMSG_THRESHOLD
    "Egaliseren",                                                      // VLMSG_EQUALIZE
    "Histogram",                                                       // VLMSG_HISTOGRAM
    "Grijs",                                                           // VLMSG_GRAY
    "Licht",                                                           // VLMSG_LIGHT
    "Links",                                                           // VLMSG_LEFT
    "Boven",                                                           // VLMSG_TOP
    "Breedte",                                                         // VLMSG_WIDTH
    "Hoogte",                                                          // VLMSG_HEIGHT
    "Kleur",                                                           // VLMSG_COLOR
    "Aandeel originele afbeelding",                                    // VLMSG_SOURCEIMAGEQUANTITY
    "Lens",                                                            // VLMSG_LENS
    "Breking",                                                         // VLMSG_REFRACTION
    "Voorbeeld van parameters",                                        // VLMSG_PARAMETERSPREVIEW
    "Kwaliteit",                                                       // VLMSG_QUALITY
    "DCT-methode",                                                     // VLMSG_DCTMETHOD
    "Verzachtingsfactor",                                              // VLMSG_SMOOTHINGFACTOR
    "Grijswaarden",                                                    // VLMSG_GRAYSCALE
    "Optimale Huffman",                                                // VLMSG_OPTIMALHUFFMAN
    "Oorspronkelijke grootte",                                         // VLMSG_ORIGINALSIZE
    "Gecomprimeerde grootte",                                          // VLMSG_COMPRESSEDSIZE
    "Geavanceerd",                                                     // VLMSG_ADVANCED
    "Progressief",                                                     // VLMSG_PROGRESSIVE
    "Compressie",                                                      // VLMSG_COMPRESSION
    "Afbeeldingsindex",                                                // VLMSG_IMAGEINDEX
    "Fotometrisch",                                                    // VLMSG_PHOTOMETRIC
    "Gegevens gescand document",                                       // VLMSG_SCANNDEDDOCUMENTINFO
    "Naam",                                                            // VLMSG_NAME
    "Beschrijving",                                                    // VLMSG_DESCRIPTION
    "Paginanaam",                                                      // VLMSG_PAGENAME
    "Paginanummer",                                                    // VLMSG_PAGENUMBER
    "van",                                                             // VLMSG_OF
    "Horiz. positie (inch)",                                           // VLMSG_HORIZPOSITIONINCH
    "Vert. positie (inch)",                                            // VLMSG_VERTPOSITIONINCH
    "Kleuren",                                                         // VLMSG_COLORS
    "Transparant",                                                     // VLMSG_TRANSPARENT
    "Transparante kleur",                                              // VLMSG_TRANSPARENTCOLOR
    "Interlaced",                                                      // VLMSG_INTERLACED
    "Achtergrond",                                                     // VLMSG_BACKGROUND
    "Horiz. positie",                                                  // VLMSG_HORIZPOSITION
    "Vert. positie",                                                   // VLMSG_VERTPOSITION
    "Vertraging",                                                      // VLMSG_DELAYTIME
    "Filter",                                                          // VLMSG_FILTER
    "Golf",                                                            // VLMSG_WAVE
    "Amplitude",                                                       // VLMSG_AMPLITUDE
    "Golflengte",                                                      // VLMSG_WAVELENGTH
    "Fase",                                                            // VLMSG_PHASE
    "Reflecterend",                                                    // VLMSG_REFLECTIVE
    "Gebruikersfilter",                                                // VLMSG_USERFILTER
    "Morfologische filters",                                           // VLMSG_MORPHFILTER
    "Venstergrootte",                                                  // VLMSG_WINDOWSIZE
    "Maximum",                                                         // VLMSG_MAXIMUM
    "Minimum",                                                         // VLMSG_MINIMUM
    "Opening",                                                         // VLMSG_OPEN
    "Sluiting",                                                        // VLMSG_CLOSE
    "Draaien",                                                         // VLMSG_ROTATE
    "Spiegelen",                                                       // VLMSG_FLIP
    "Horizontaal",                                                     // VLMSG_FLIPHOR
    "Verticaal",                                                       // VLMSG_FLIPVER
    "Afbeelding in het frequentiedomein",                              // VLMSG_FREQUENCYDOMAINIMAGE
    "Selecteer het gebied dat moet worden opgeschoond",                // VLMSG_SELECTTHEREGIONTOCLEAR
    "Wissen",                                                          // VLMSG_CLEAR
    "Herstellen",                                                      // VLMSG_RESET
    "Animeren",                                                        // VLMSG_ANIMATE
    "Filter laden",                                                    // VLMSG_LOADFILTER
    "Filter opslaan",                                                  // VLMSG_SAVEFILTER
    "Reliëfkaart",                                                     // VLMSG_BUMPMAP
    "Afdrukken",                                                       // VLMSG_PRINT
    "Marges",                                                          // VLMSG_MARGINS
    "inch",                                                            // VLMSG_INCHES
    "Rechts",                                                          // VLMSG_RIGHT
    "Onder",                                                           // VLMSG_BOTTOM
    "Positie",                                                         // VLMSG_POSITION
    "Grootte",                                                         // VLMSG_SIZE
    "Normaal",                                                         // VLMSG_NORMAL
    "Aanpassen aan pagina",                                            // VLMSG_FITTOPAGE
    "Uitrekken tot pagina",                                            // VLMSG_STRETCHTOPAGE
    "Opgegeven grootte",                                               // VLMSG_SPECIFIEDSIZE
    "Gammacorrectie",                                                  // VLMSG_GAMMACORRECTION
    "Waarde",                                                          // VLMSG_VALUE2
    "Afdrukinstellingen",                                              // VLMSG_PRINTSETUP
    "Linkermarge",                                                     // VLMSG_LEFTMARGIN
    "Bovenmarge",                                                      // VLMSG_TOPMARGIN
    "Rechtermarge",                                                    // VLMSG_RIGHTMARGIN
    "Ondermarge",                                                      // VLMSG_BOTTOMMARGIN
    "Positie/grootte",                                                 // VLMSG_LOCATIONSIZE
    "Linksboven",                                                      // VLMSG_TOPLEFT
    "Midden boven",                                                    // VLMSG_TOPCENTER
    "Rechtsboven",                                                     // VLMSG_TOPRIGHT
    "Midden links",                                                    // VLMSG_CENTERLEFT
    "Midden",                                                          // VLMSG_CENTER
    "Midden rechts",                                                   // VLMSG_CENTERRIGHT
    "Linksonder",                                                      // VLMSG_BOTTOMLEFT
    "Midden onder",                                                    // VLMSG_BOTTOMCENTER
    "Rechtsonder",                                                     // VLMSG_BOTTOMRIGHT
    "Sluiten",                                                         // VLMSG_CLOSE2
    "Toepassen",                                                       // VLMSG_APPLY
    "Maateenheden",                                                    // VLMSG_MEASUREUNITS
    "Eenheden",                                                        // VLMSG_UNITS
    "Snelheid",                                                        // VLMSG_RATE
    "Alle afbeeldingen",                                               // VLMSG_ALLGRAPHICS
    "Video for Windows",                                               // VLMSG_VIDEOFORWINDOWS
    "Bestand",                                                         // VLMSG_FILE
    "Geh.",                                                            // VLMSG_MEM
    "Werkt het voorbeeld automatisch bij met de gekozen wijzigingen",  // VLMSG_LOCKPREVIEWHINT
    "Alles afdrukken",                                                 // VLMSG_PRINTALL
    "Selectie afdrukken",                                              // VLMSG_PRINTSELECTED
    "Gangbare afbeeldingsbestanden",                                   // VLMSG_COMMONGRAPHICFILES
    "Alle bestanden",                                                  // VLMSG_ALLFILES
    "HSV",                                                             // VLMSG_HSV
    "HSL",                                                             // VLMSG_HSL
    "RGB",                                                             // VLMSG_RGB
    "FFT",                                                             // VLMSG_FFT
    "Verscherpen",                                                     // VLMSG_SHARPEN
    "Kanalen",                                                         // VLMSG_CHANNELS
};
// Nothing in the table limits how long a text may be. VLMSG_SELECTTHEREGIONTOCLEAR has 48
// characters here against 26 for the English "Select the region to clean", so a control sized to
// fit the English label may be too narrow for this one. VLMSG_MEM goes the other way and is
// shortened to "Geh.". When a text is reworded, its length matters to the dialogs as much as its
// meaning does.
static_assert(std::size(kDutch) == VLMSG_WORDCOUNT);

// Swedish
constexpr const char* kSwedish[] = {
    "Förhandsgranskning",                                                        // VLMSG_PREVIEW
    "Original",                                                                  // VLMSG_SOURCE
    "Resultat",                                                                  // VLMSG_RESULT
    "OK",                                                                        // VLMSG_OK
    "Avbryt",                                                                    // VLMSG_CANCEL
    "Lås förhandsgranskning",                                                    // VLMSG_LOCKPREVIEW
    "Kopiera resultat till original",                                            // VLMSG_COPYRESULTTOSOURCE
    "Kontrast",                                                                  // VLMSG_CONTRAST
    "Ljusstyrka",                                                                // VLMSG_BRIGHTNESS
    "Nyans",                                                                     // VLMSG_HUE
    "Mättnad",                                                                   // VLMSG_SATURATION
    "Värde",                                                                     // VLMSG_VALUE
    "Grundfärg",                                                                 // VLMSG_BASECOLOR
    "Ny färg",                                                                   // VLMSG_NEWCOLOR
    "Luminans",                                                                  // VLMSG_LUMINOSITY
    "Röd",                                                                       // VLMSG_RED
    "Grön",                                                                      // VLMSG_GREEN
    "Blå",                                                                       // VLMSG_BLUE
    "Filtervärden",                                                              // VLMSG_FILTERVALUES
    "Förinställningar",                                                          // VLMSG_PRESETS
    "Divisor",                                                                   // VLMSG_DIVISOR
    "Läs in",                                                                    // VLMSG_LOAD
    "Spara",                                                                     // VLMSG_SAVE
    "Utjämning",                                                                 // VLMSG_EQUALIZATION
    "Tröskelvärde",                                                              // VLMSG_THRESHOLD
    "Utjämna",                                                                   // VLMSG_EQUALIZE
    "Histogram",                                                                 // VLMSG_HISTOGRAM
    "Grå",                                                                       // VLMSG_GRAY
    "Ljus",                                                                      // VLMSG_LIGHT
    "Vänster",                                                                   // VLMSG_LEFT
    "Överkant",                                                                  // VLMSG_TOP
    "Bredd",                                                                     // VLMSG_WIDTH
    "Höjd",                                                                      // VLMSG_HEIGHT
    "Färg",                                                                      // VLMSG_COLOR
    "Andel av originalbilden",                                                   // VLMSG_SOURCEIMAGEQUANTITY
    "Lins",                                                                      // VLMSG_LENS
    "Brytning",                                                                  // VLMSG_REFRACTION
    "Förhandsgranskning av parametrar",                                          // VLMSG_PARAMETERSPREVIEW
    "Kvalitet",                                                                  // VLMSG_QUALITY
    "DCT-metod",                                                                 // VLMSG_DCTMETHOD
    "Utjämningsfaktor",                                                          // VLMSG_SMOOTHINGFACTOR
    "Gråskala",                                                                  // VLMSG_GRAYSCALE
    "Optimal Huffman",                                                           // VLMSG_OPTIMALHUFFMAN
    "Originalstorlek",                                                           // VLMSG_ORIGINALSIZE
    "Komprimerad storlek",                                                       // VLMSG_COMPRESSEDSIZE
    "Avancerat",                                                                 // VLMSG_ADVANCED
    "Progressiv",                                                                // VLMSG_PROGRESSIVE
    "Komprimering",                                                              // VLMSG_COMPRESSION
    "Bildindex",                                                                 // VLMSG_IMAGEINDEX
    "Fotometrisk",                                                               // VLMSG_PHOTOMETRIC
    "Information om skannat dokument",                                           // VLMSG_SCANNDEDDOCUMENTINFO
    "Namn",                                                                      // VLMSG_NAME
    "Beskrivning",                                                               // VLMSG_DESCRIPTION
    "Sidnamn",                                                                   // VLMSG_PAGENAME
    "Sidnummer",                                                                 // VLMSG_PAGENUMBER
    "av",                                                                        // VLMSG_OF
    "Vågr. position (tum)",                                                      // VLMSG_HORIZPOSITIONINCH
    "Lodr. position (tum)",                                                      // VLMSG_VERTPOSITIONINCH
    "Färger",                                                                    // VLMSG_COLORS
    "Genomskinlig",                                                              // VLMSG_TRANSPARENT
    "Genomskinlig färg",                                                         // VLMSG_TRANSPARENTCOLOR
    "Sammanflätad",                                                              // VLMSG_INTERLACED
    "Bakgrund",                                                                  // VLMSG_BACKGROUND
    "Vågr. position",                                                            // VLMSG_HORIZPOSITION
    "Lodr. position",                                                            // VLMSG_VERTPOSITION
    "Fördröjning",                                                               // VLMSG_DELAYTIME
    "Filter",                                                                    // VLMSG_FILTER
    "Våg",                                                                       // VLMSG_WAVE
    "Amplitud",                                                                  // VLMSG_AMPLITUDE
    "Våglängd",                                                                  // VLMSG_WAVELENGTH
    "Fas",                                                                       // VLMSG_PHASE
    "Reflekterande",                                                             // VLMSG_REFLECTIVE
    "Användarfilter",                                                            // VLMSG_USERFILTER
    "Morfologiska filter",                                                       // VLMSG_MORPHFILTER
    "Fönsterstorlek",                                                            // VLMSG_WINDOWSIZE
    "Maximum",                                                                   // VLMSG_MAXIMUM
    "Minimum",                                                                   // VLMSG_MINIMUM
    "Öppning",                                                                   // VLMSG_OPEN
    "Slutning",                                                                  // VLMSG_CLOSE
    "Rotera",                                                                    // VLMSG_ROTATE
    "Vänd",                                                                      // VLMSG_FLIP
    "Vågrätt",                                                                   // VLMSG_FLIPHOR
    "Lodrätt",                                                                   // VLMSG_FLIPVER
    "Bild i frekvensdomänen",                                                    // VLMSG_FREQUENCYDOMAINIMAGE
    "Markera området som ska rensas",                                            // VLMSG_SELECTTHEREGIONTOCLEAR
    "Rensa",                                                                     // VLMSG_CLEAR
    "Återställ",                                                                 // VLMSG_RESET
    "Animera",                                                                   // VLMSG_ANIMATE
    "Läs in filter",                                                             // VLMSG_LOADFILTER
    "Spara filter",                                                              // VLMSG_SAVEFILTER
    "Reliefkarta",                                                               // VLMSG_BUMPMAP
    "Skriv ut",                                                                  // VLMSG_PRINT
    "Marginaler",                                                                // VLMSG_MARGINS
    "tum",                                                                       // VLMSG_INCHES
    "Höger",                                                                     // VLMSG_RIGHT
    "Nederkant",                                                                 // VLMSG_BOTTOM
    "Position",                                                                  // VLMSG_POSITION
    "Storlek",                                                                   // VLMSG_SIZE
    "Normal",                                                                    // VLMSG_NORMAL
    "Anpassa till sidan",                                                        // VLMSG_FITTOPAGE
    "Sträck ut till sidan",                                                      // VLMSG_STRETCHTOPAGE
    "Angiven storlek",                                                           // VLMSG_SPECIFIEDSIZE
    "Gammakorrigering",                                                          // VLMSG_GAMMACORRECTION
    "Värde",                                                                     // VLMSG_VALUE2
    "Utskriftsformat",                                                           // VLMSG_PRINTSETUP
    "Vänstermarginal",                                                           // VLMSG_LEFTMARGIN
    "Övre marginal",                                                             // VLMSG_TOPMARGIN
    "Högermarginal",                                                             // VLMSG_RIGHTMARGIN
    "Nedre marginal",                                                            // VLMSG_BOTTOMMARGIN
    "Placering/storlek",                                                         // VLMSG_LOCATIONSIZE
    "Överst till vänster",                                                       // VLMSG_TOPLEFT
    "Överst i mitten",                                                           // VLMSG_TOPCENTER
    "Överst till höger",                                                         // VLMSG_TOPRIGHT
    "Mitten till vänster",                                                       // VLMSG_CENTERLEFT
    "Mitten",                                                                    // VLMSG_CENTER
    "Mitten till höger",                                                         // VLMSG_CENTERRIGHT
    "Nederst till vänster",                                                      // VLMSG_BOTTOMLEFT
    "Nederst i mitten",                                                          // VLMSG_BOTTOMCENTER
    "Nederst till höger",                                                        // VLMSG_BOTTOMRIGHT
    "Stäng",                                                                     // VLMSG_CLOSE2
    "Verkställ",                                                                 // VLMSG_APPLY
    "Måttenheter",                                                               // VLMSG_MEASUREUNITS
    "Enheter",                                                                   // VLMSG_UNITS
    "Hastighet",                                                                 // VLMSG_RATE
    "All grafik",                                                                // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                         // VLMSG_VIDEOFORWINDOWS
    "Fil",                                                                       // VLMSG_FILE
    "Minne",                                                                     // VLMSG_MEM
    "Uppdaterar förhandsgranskningen automatiskt med de ändringar du har valt",  // VLMSG_LOCKPREVIEWHINT
    "Skriv ut alla",                                                             // VLMSG_PRINTALL
    "Skriv ut markerade",                                                        // VLMSG_PRINTSELECTED
    "Vanliga grafikfiler",                                                       // VLMSG_COMMONGRAPHICFILES
    "Alla filer",                                                                // VLMSG_ALLFILES
    "HSV",                                                                       // VLMSG_HSV
    "HSL",                                                                       // VLMSG_HSL
    "RGB",                                                                       // VLMSG_RGB
    "FFT",                                                                       // VLMSG_FFT
    "Skärpa",                                                                    // VLMSG_SHARPEN
    "Kanaler",                                                                   // VLMSG_CHANNELS
};
// Corner labels cannot be put together from the edge words. VLMSG_TOP is "Överkant" and VLMSG_LEFT
// is "Vänster", but VLMSG_TOPLEFT is "Överst till vänster", with another word for the top and a
// joining word between. Polish even turns the order round with "Lewy górny", left before top. That
// is why the nine placements from VLMSG_TOPLEFT to VLMSG_BOTTOMRIGHT have entries of their own,
// and why they have to be translated as whole phrases.
static_assert(std::size(kSwedish) == VLMSG_WORDCOUNT);

// Polish
constexpr const char* kPolish[] = {
    "Podgląd",                                             // VLMSG_PREVIEW
    "Oryginał",                                            // VLMSG_SOURCE
    "Wynik",                                               // VLMSG_RESULT
    "OK",                                                  // VLMSG_OK
    "Anuluj",                                              // VLMSG_CANCEL
    "Zablokuj podgląd",                                    // VLMSG_LOCKPREVIEW
    "Kopiuj wynik do oryginału",                           // VLMSG_COPYRESULTTOSOURCE
    "Kontrast",                                            // VLMSG_CONTRAST
    "Jasność",                                             // VLMSG_BRIGHTNESS
    "Barwa",                                               // VLMSG_HUE
    "Nasycenie",                                           // VLMSG_SATURATION
    "Wartość",                                             // VLMSG_VALUE
    "Kolor bazowy",                                        // VLMSG_BASECOLOR
    "Nowy kolor",                                          // VLMSG_NEWCOLOR
    "Luminancja",                                          // VLMSG_LUMINOSITY
    "Czerwony",                                            // VLMSG_RED
    "Zielony",                                             // VLMSG_GREEN
    "Niebieski",                                           // VLMSG_BLUE
    "Wartości filtra",                                     // VLMSG_FILTERVALUES
    "Ustawienia wstępne",                                  // VLMSG_PRESETS
    "Dzielnik",                                            // VLMSG_DIVISOR
    "Wczytaj",                                             // VLMSG_LOAD
    "Zapisz",                                              // VLMSG_SAVE
    "Wyrównanie",                                          // VLMSG_EQUALIZATION
    "Próg",                                                // VLMSG_THRESHOLD
    "Wyrównaj",                                            // VLMSG_EQUALIZE
    "Histogram",                                           // VLMSG_HISTOGRAM
    "Szary",                                               // VLMSG_GRAY
    "Światło",                                             // VLMSG_LIGHT
    "Od lewej",                                            // VLMSG_LEFT
    "Od góry",                                             // VLMSG_TOP
    "Szerokość",                                           // VLMSG_WIDTH
    "Wysokość",                                            // VLMSG_HEIGHT
    "Kolor",                                               // VLMSG_COLOR
    "Udział obrazu oryginalnego",                          // VLMSG_SOURCEIMAGEQUANTITY
    "Soczewka",                                            // VLMSG_LENS
    "Załamanie",                                           // VLMSG_REFRACTION
    "Podgląd parametrów",                                  // VLMSG_PARAMETERSPREVIEW
    "Jakość",                                              // VLMSG_QUALITY
    "Metoda DCT",                                          // VLMSG_DCTMETHOD
    "Współczynnik wygładzania",                            // VLMSG_SMOOTHINGFACTOR
    "Skala szarości",                                      // VLMSG_GRAYSCALE
    "Optymalny Huffman",                                   // VLMSG_OPTIMALHUFFMAN
    "Rozmiar oryginalny",                                  // VLMSG_ORIGINALSIZE
    "Rozmiar po kompresji",                                // VLMSG_COMPRESSEDSIZE
    "Zaawansowane",                                        // VLMSG_ADVANCED
    "Progresywny",                                         // VLMSG_PROGRESSIVE
    "Kompresja",                                           // VLMSG_COMPRESSION
    "Indeks obrazu",                                       // VLMSG_IMAGEINDEX
    "Fotometria",                                          // VLMSG_PHOTOMETRIC
    "Informacje o zeskanowanym dokumencie",                // VLMSG_SCANNDEDDOCUMENTINFO
    "Nazwa",                                               // VLMSG_NAME
    "Opis",                                                // VLMSG_DESCRIPTION
    "Nazwa strony",                                        // VLMSG_PAGENAME
    "Numer strony",                                        // VLMSG_PAGENUMBER
    "z",                                                   // VLMSG_OF
    "Poz. pozioma (cale)",                                 // VLMSG_HORIZPOSITIONINCH
    "Poz. pionowa (cale)",                                 // VLMSG_VERTPOSITIONINCH
    "Kolory",                                              // VLMSG_COLORS
    "Przezroczysty",                                       // VLMSG_TRANSPARENT
    "Kolor przezroczysty",                                 // VLMSG_TRANSPARENTCOLOR
    "Z przeplotem",                                        // VLMSG_INTERLACED
    "Tło",                                                 // VLMSG_BACKGROUND
    "Poz. pozioma",                                        // VLMSG_HORIZPOSITION
    "Poz. pionowa",                                        // VLMSG_VERTPOSITION
    "Opóźnienie",                                          // VLMSG_DELAYTIME
    "Filtr",                                               // VLMSG_FILTER
    "Fala",                                                // VLMSG_WAVE
    "Amplituda",                                           // VLMSG_AMPLITUDE
    "Długość fali",                                        // VLMSG_WAVELENGTH
    "Faza",                                                // VLMSG_PHASE
    "Odbijający",                                          // VLMSG_REFLECTIVE
    "Filtr użytkownika",                                   // VLMSG_USERFILTER
    "Filtry morfologiczne",                                // VLMSG_MORPHFILTER
    "Rozmiar okna",                                        // VLMSG_WINDOWSIZE
    "Maksimum",                                            // VLMSG_MAXIMUM
    "Minimum",                                             // VLMSG_MINIMUM
    "Otwarcie",                                            // VLMSG_OPEN
    "Zamknięcie",                                          // VLMSG_CLOSE
    "Obróć",                                               // VLMSG_ROTATE
    "Odbij",                                               // VLMSG_FLIP
    "Poziomo",                                             // VLMSG_FLIPHOR
    "Pionowo",                                             // VLMSG_FLIPVER
    "Obraz w dziedzinie częstotliwości",                   // VLMSG_FREQUENCYDOMAINIMAGE
    "Zaznacz obszar do oczyszczenia",                      // VLMSG_SELECTTHEREGIONTOCLEAR
    "Wyczyść",                                             // VLMSG_CLEAR
    "Resetuj",                                             // VLMSG_RESET
    "Animuj",                                              // VLMSG_ANIMATE
    "Wczytaj filtr",                                       // VLMSG_LOADFILTER
    "Zapisz filtr",                                        // VLMSG_SAVEFILTER
    "Mapa wypukłości",                                     // VLMSG_BUMPMAP
    "Drukuj",                                              // VLMSG_PRINT
    "Marginesy",                                           // VLMSG_MARGINS
    "cale",                                                // VLMSG_INCHES
    "Od prawej",                                           // VLMSG_RIGHT
    "Od dołu",                                             // VLMSG_BOTTOM
    "Pozycja",                                             // VLMSG_POSITION
    "Rozmiar",                                             // VLMSG_SIZE
    "Normalny",                                            // VLMSG_NORMAL
    "Dopasuj do strony",                                   // VLMSG_FITTOPAGE
    "Rozciągnij na stronę",                                // VLMSG_STRETCHTOPAGE
    "Określony rozmiar",                                   // VLMSG_SPECIFIEDSIZE
    "Korekcja gamma",                                      // VLMSG_GAMMACORRECTION
    "Wartość",                                             // VLMSG_VALUE2
    "Ustawienia wydruku",                                  // VLMSG_PRINTSETUP
    "Lewy margines",                                       // VLMSG_LEFTMARGIN
    "Górny margines",                                      // VLMSG_TOPMARGIN
    "Prawy margines",                                      // VLMSG_RIGHTMARGIN
    "Dolny margines",                                      // VLMSG_BOTTOMMARGIN
    "Położenie/rozmiar",                                   // VLMSG_LOCATIONSIZE
    "Lewy górny",                                          // VLMSG_TOPLEFT
    "Górny środkowy",                                      // VLMSG_TOPCENTER
    "Prawy górny",                                         // VLMSG_TOPRIGHT
    "Lewy środkowy",                                       // VLMSG_CENTERLEFT
    "Środek",                                              // VLMSG_CENTER
    "Prawy środkowy",                                      // VLMSG_CENTERRIGHT
    "Lewy dolny",                                          // VLMSG_BOTTOMLEFT
    "Dolny środkowy",                                      // VLMSG_BOTTOMCENTER
    "Prawy dolny",                                         // VLMSG_BOTTOMRIGHT
    "Zamknij",                                             // VLMSG_CLOSE2
    "Zastosuj",                                            // VLMSG_APPLY
    "Jednostki miary",                                     // VLMSG_MEASUREUNITS
    "Jednostki",                                           // VLMSG_UNITS
    nullptr,                                               // VLMSG_RATE
    "Wszystkie grafiki",                                   // VLMSG_ALLGRAPHICS
    "Video for Windows",                                   // VLMSG_VIDEOFORWINDOWS
    "Plik",                                                // VLMSG_FILE
    "Pamięć",                                              // VLMSG_MEM
    "Automatycznie aktualizuje podgląd o wybrane zmiany",  // VLMSG_LOCKPREVIEWHINT
    "Drukuj wszystko",                                     // VLMSG_PRINTALL
    "Drukuj zaznaczone",                                   // VLMSG_PRINTSELECTED
    "Popularne pliki graficzne",                           // VLMSG_COMMONGRAPHICFILES
    "Wszystkie pliki",                                     // VLMSG_ALLFILES
    "HSV",                                                 // VLMSG_HSV
    "HSL",                                                 // VLMSG_HSL
    "RGB",                                                 // VLMSG_RGB
    "FFT",                                                 // VLMSG_FFT
    "Wyostrz",                                             // VLMSG_SHARPEN
    "Kanały",                                              // VLMSG_CHANNELS
};
// The nullptr at VLMSG_RATE counts as an element, so the size still comes to 139. Deleting that
// line instead would fail this check, and without the check it would move the 15 words after it
// one place forward. FillDefaults() skips the null, the table entry stays an empty string, and
// vlmsg(VLMSG_RATE, msPolish) then returns the English "Rate". A program that stores its own
// Polish text for this word keeps it even when VLSetDefaultTranslationWords() runs later, because
// there is no built-in text to put over it.
static_assert(std::size(kPolish) == VLMSG_WORDCOUNT);

// Japanese
constexpr const char* kJapanese[] = {
    "プレビュー",                                    // VLMSG_PREVIEW
    "オリジナル",                                    // VLMSG_SOURCE
    "結果",                                          // VLMSG_RESULT
    "OK",                                            // VLMSG_OK
    "キャンセル",                                    // VLMSG_CANCEL
    "プレビューを固定",                              // VLMSG_LOCKPREVIEW
    "結果をオリジナルにコピー",                      // VLMSG_COPYRESULTTOSOURCE
    "コントラスト",                                  // VLMSG_CONTRAST
    "明るさ",                                        // VLMSG_BRIGHTNESS
    "色相",                                          // VLMSG_HUE
    "彩度",                                          // VLMSG_SATURATION
    "明度",                                          // VLMSG_VALUE
    "基本色",                                        // VLMSG_BASECOLOR
    "新しい色",                                      // VLMSG_NEWCOLOR
    "輝度",                                          // VLMSG_LUMINOSITY
    "赤",                                            // VLMSG_RED
    "緑",                                            // VLMSG_GREEN
    "青",                                            // VLMSG_BLUE
    "フィルター値",                                  // VLMSG_FILTERVALUES
    "プリセット",                                    // VLMSG_PRESETS
    "除数",                                          // VLMSG_DIVISOR
    "読み込み",                                      // VLMSG_LOAD
    "保存",                                          // VLMSG_SAVE
    "平均化",                                        // VLMSG_EQUALIZATION
    "しきい値",                                      // VLMSG_THRESHOLD
    "平均化する",                                    // VLMSG_EQUALIZE
    "ヒストグラム",                                  // VLMSG_HISTOGRAM
    "グレー",                                        // VLMSG_GRAY
    "ライト",                                        // VLMSG_LIGHT
    "左",                                            // VLMSG_LEFT
    "上",                                            // VLMSG_TOP
    "幅",                                            // VLMSG_WIDTH
    "高さ",                                          // VLMSG_HEIGHT
    "色",                                            // VLMSG_COLOR
    "元画像の量",                                    // VLMSG_SOURCEIMAGEQUANTITY
    "レンズ",                                        // VLMSG_LENS
    "屈折",                                          // VLMSG_REFRACTION
    "パラメーターのプレビュー",                      // VLMSG_PARAMETERSPREVIEW
    "品質",                                          // VLMSG_QUALITY
    "DCT 方式",                                      // VLMSG_DCTMETHOD
    "スムージング係数",                              // VLMSG_SMOOTHINGFACTOR
    "グレースケール",                                // VLMSG_GRAYSCALE
    "最適ハフマン",                                  // VLMSG_OPTIMALHUFFMAN
    "元のサイズ",                                    // VLMSG_ORIGINALSIZE
    "圧縮後のサイズ",                                // VLMSG_COMPRESSEDSIZE
    "詳細設定",                                      // VLMSG_ADVANCED
    "プログレッシブ",                                // VLMSG_PROGRESSIVE
    "圧縮",                                          // VLMSG_COMPRESSION
    "画像インデックス",                              // VLMSG_IMAGEINDEX
    "フォトメトリック",                              // VLMSG_PHOTOMETRIC
    "スキャン文書の情報",                            // VLMSG_SCANNDEDDOCUMENTINFO
    "名前",                                          // VLMSG_NAME
    "説明",                                          // VLMSG_DESCRIPTION
    "ページ名",                                      // VLMSG_PAGENAME
    "ページ番号",                                    // VLMSG_PAGENUMBER
    "/",                                             // VLMSG_OF
    "水平位置 (インチ)",                             // VLMSG_HORIZPOSITIONINCH
    "垂直位置 (インチ)",                             // VLMSG_VERTPOSITIONINCH
    "色数",                                          // VLMSG_COLORS
    "透明",                                          // VLMSG_TRANSPARENT
    "透明色",                                        // VLMSG_TRANSPARENTCOLOR
    "インターレース",                                // VLMSG_INTERLACED
    "背景",                                          // VLMSG_BACKGROUND
    "水平位置",                                      // VLMSG_HORIZPOSITION
    "垂直位置",                                      // VLMSG_VERTPOSITION
    "遅延時間",                                      // VLMSG_DELAYTIME
    "フィルター",                                    // VLMSG_FILTER
    "波形",                                          // VLMSG_WAVE
    "振幅",                                          // VLMSG_AMPLITUDE
    "波長",                                          // VLMSG_WAVELENGTH
    "位相",                                          // VLMSG_PHASE
    "反射",                                          // VLMSG_REFLECTIVE
    "ユーザー フィルター",                           // VLMSG_USERFILTER
    "モルフォロジー フィルター",                     // VLMSG_MORPHFILTER
    "ウィンドウ サイズ",                             // VLMSG_WINDOWSIZE
    "最大",                                          // VLMSG_MAXIMUM
    "最小",                                          // VLMSG_MINIMUM
    "オープニング",                                  // VLMSG_OPEN
    "クロージング",                                  // VLMSG_CLOSE
    "回転",                                          // VLMSG_ROTATE
    "反転",                                          // VLMSG_FLIP
    "水平",                                          // VLMSG_FLIPHOR
    "垂直",                                          // VLMSG_FLIPVER
    "周波数領域の画像",                              // VLMSG_FREQUENCYDOMAINIMAGE
    "消去する領域を選択してください",                // VLMSG_SELECTTHEREGIONTOCLEAR
    "クリア",                                        // VLMSG_CLEAR
    "リセット",                                      // VLMSG_RESET
    "アニメーション",                                // VLMSG_ANIMATE
    "フィルターの読み込み",                          // VLMSG_LOADFILTER
    "フィルターの保存",                              // VLMSG_SAVEFILTER
    "バンプ マップ",                                 // VLMSG_BUMPMAP
    "印刷",                                          // VLMSG_PRINT
    "余白",                                          // VLMSG_MARGINS
    "インチ",                                        // VLMSG_INCHES
    "右",                                            // VLMSG_RIGHT
    "下",                                            // VLMSG_BOTTOM
    "位置",                                          // VLMSG_POSITION
    "サイズ",                                        // VLMSG_SIZE
    "標準",                                          // VLMSG_NORMAL
    "ページに合わせる",                              // VLMSG_FITTOPAGE
    "ページに引き伸ばす",                            // VLMSG_STRETCHTOPAGE
    "指定サイズ",                                    // VLMSG_SPECIFIEDSIZE
    "ガンマ補正",                                    // VLMSG_GAMMACORRECTION
    "値",                                            // VLMSG_VALUE2
    "印刷設定",                                      // VLMSG_PRINTSETUP
    "左余白",                                        // VLMSG_LEFTMARGIN
    "上余白",                                        // VLMSG_TOPMARGIN
    "右余白",                                        // VLMSG_RIGHTMARGIN
    "下余白",                                        // VLMSG_BOTTOMMARGIN
    "位置/サイズ",                                   // VLMSG_LOCATIONSIZE
    "左上",                                          // VLMSG_TOPLEFT
    "中央上",                                        // VLMSG_TOPCENTER
    "右上",                                          // VLMSG_TOPRIGHT
    "左中央",                                        // VLMSG_CENTERLEFT
    "中央",                                          // VLMSG_CENTER
    "右中央",                                        // VLMSG_CENTERRIGHT
    "左下",                                          // VLMSG_BOTTOMLEFT
    "中央下",                                        // VLMSG_BOTTOMCENTER
    "右下",                                          // VLMSG_BOTTOMRIGHT
    "閉じる",                                        // VLMSG_CLOSE2
    "適用",                                          // VLMSG_APPLY
    "測定単位",                                      // VLMSG_MEASUREUNITS
    "単位",                                          // VLMSG_UNITS
    "レート",                                        // VLMSG_RATE
    "すべてのグラフィック",                          // VLMSG_ALLGRAPHICS
    "Video for Windows",                             // VLMSG_VIDEOFORWINDOWS
    "ファイル",                                      // VLMSG_FILE
    "メモリ",                                        // VLMSG_MEM
    "選択した変更をプレビューに自動的に反映します",  // VLMSG_LOCKPREVIEWHINT
    "すべて印刷",                                    // VLMSG_PRINTALL
    "選択項目を印刷",                                // VLMSG_PRINTSELECTED
    "一般的なグラフィック ファイル",                 // VLMSG_COMMONGRAPHICFILES
    "すべてのファイル",                              // VLMSG_ALLFILES
    "HSV",                                           // VLMSG_HSV
    "HSL",                                           // VLMSG_HSL
    "RGB",                                           // VLMSG_RGB
    "FFT",                                           // VLMSG_FFT
    "シャープ",                                      // VLMSG_SHARPEN
    "チャンネル",                                    // VLMSG_CHANNELS
};
// VLMSG_VALUE is "明度", the colour component, while VLMSG_VALUE2 is "値", a plain number. In English
// both read "Value", which makes the second identifier look like a duplicate; merging the two
// would put a wrong label in this language. VLMSG_OF is a bare "/", as it is in the Finnish and
// both Chinese arrays. It is an ordinary text that is not empty, so the lookup returns it as it
// stands and does not fall back to the English "of".
static_assert(std::size(kJapanese) == VLMSG_WORDCOUNT);

// Czech
constexpr const char* kCzech[] = {
    "Náhled",                                               // VLMSG_PREVIEW
    "Originál",                                             // VLMSG_SOURCE
    "Výsledek",                                             // VLMSG_RESULT
    "OK",                                                   // VLMSG_OK
    "Storno",                                               // VLMSG_CANCEL
    "Zamknout náhled",                                      // VLMSG_LOCKPREVIEW
    "Kopírovat výsledek do originálu",                      // VLMSG_COPYRESULTTOSOURCE
    "Kontrast",                                             // VLMSG_CONTRAST
    "Jas",                                                  // VLMSG_BRIGHTNESS
    "Odstín",                                               // VLMSG_HUE
    "Sytost",                                               // VLMSG_SATURATION
    "Hodnota",                                              // VLMSG_VALUE
    "Základní barva",                                       // VLMSG_BASECOLOR
    "Nová barva",                                           // VLMSG_NEWCOLOR
    "Světlost",                                             // VLMSG_LUMINOSITY
    "Červená",                                              // VLMSG_RED
    "Zelená",                                               // VLMSG_GREEN
    "Modrá",                                                // VLMSG_BLUE
    "Hodnoty filtru",                                       // VLMSG_FILTERVALUES
    "Předvolby",                                            // VLMSG_PRESETS
    "Dělitel",                                              // VLMSG_DIVISOR
    "Načíst",                                               // VLMSG_LOAD
    "Uložit",                                               // VLMSG_SAVE
    "Vyrovnání",                                            // VLMSG_EQUALIZATION
    "Práh",                                                 // VLMSG_THRESHOLD
    "Vyrovnat",                                             // VLMSG_EQUALIZE
    "Histogram",                                            // VLMSG_HISTOGRAM
    "Šedá",                                                 // VLMSG_GRAY
    "Světlo",                                               // VLMSG_LIGHT
    "Vlevo",                                                // VLMSG_LEFT
    "Nahoře",                                               // VLMSG_TOP
    "Šířka",                                                // VLMSG_WIDTH
    "Výška",                                                // VLMSG_HEIGHT
    "Barva",                                                // VLMSG_COLOR
    "Podíl původního obrázku",                              // VLMSG_SOURCEIMAGEQUANTITY
    "Čočka",                                                // VLMSG_LENS
    "Lom",                                                  // VLMSG_REFRACTION
    "Náhled parametrů",                                     // VLMSG_PARAMETERSPREVIEW
    "Kvalita",                                              // VLMSG_QUALITY
    "Metoda DCT",                                           // VLMSG_DCTMETHOD
    "Faktor vyhlazení",                                     // VLMSG_SMOOTHINGFACTOR
    "Stupně šedi",                                          // VLMSG_GRAYSCALE
    "Optimální Huffman",                                    // VLMSG_OPTIMALHUFFMAN
    "Původní velikost",                                     // VLMSG_ORIGINALSIZE
    "Komprimovaná velikost",                                // VLMSG_COMPRESSEDSIZE
    "Upřesnit",                                             // VLMSG_ADVANCED
    "Progresivní",                                          // VLMSG_PROGRESSIVE
    "Komprese",                                             // VLMSG_COMPRESSION
    "Index obrázku",                                        // VLMSG_IMAGEINDEX
    "Fotometrie",                                           // VLMSG_PHOTOMETRIC
    "Informace o naskenovaném dokumentu",                   // VLMSG_SCANNDEDDOCUMENTINFO
    "Název",                                                // VLMSG_NAME
    "Popis",                                                // VLMSG_DESCRIPTION
    "Název stránky",                                        // VLMSG_PAGENAME
    "Číslo stránky",                                        // VLMSG_PAGENUMBER
    "z",                                                    // VLMSG_OF
    "Vodor. pozice (palce)",                                // VLMSG_HORIZPOSITIONINCH
    "Svisl. pozice (palce)",                                // VLMSG_VERTPOSITIONINCH
    "Barvy",                                                // VLMSG_COLORS
    "Průhledný",                                            // VLMSG_TRANSPARENT
    "Průhledná barva",                                      // VLMSG_TRANSPARENTCOLOR
    "Prokládaný",                                           // VLMSG_INTERLACED
    "Pozadí",                                               // VLMSG_BACKGROUND
    "Vodor. pozice",                                        // VLMSG_HORIZPOSITION
    "Svisl. pozice",                                        // VLMSG_VERTPOSITION
    "Doba zpoždění",                                        // VLMSG_DELAYTIME
    "Filtr",                                                // VLMSG_FILTER
    "Vlna",                                                 // VLMSG_WAVE
    "Amplituda",                                            // VLMSG_AMPLITUDE
    "Vlnová délka",                                         // VLMSG_WAVELENGTH
    "Fáze",                                                 // VLMSG_PHASE
    "Odrazivý",                                             // VLMSG_REFLECTIVE
    "Uživatelský filtr",                                    // VLMSG_USERFILTER
    "Morfologické filtry",                                  // VLMSG_MORPHFILTER
    "Velikost okna",                                        // VLMSG_WINDOWSIZE
    "Maximum",                                              // VLMSG_MAXIMUM
    "Minimum",                                              // VLMSG_MINIMUM
    "Otevření",                                             // VLMSG_OPEN
    "Uzavření",                                             // VLMSG_CLOSE
    "Otočit",                                               // VLMSG_ROTATE
    "Překlopit",                                            // VLMSG_FLIP
    "Vodorovně",                                            // VLMSG_FLIPHOR
    "Svisle",                                               // VLMSG_FLIPVER
    "Obraz ve frekvenční oblasti",                          // VLMSG_FREQUENCYDOMAINIMAGE
    "Vyberte oblast k vyčištění",                           // VLMSG_SELECTTHEREGIONTOCLEAR
    "Vymazat",                                              // VLMSG_CLEAR
    "Obnovit",                                              // VLMSG_RESET
    "Animovat",                                             // VLMSG_ANIMATE
    "Načíst filtr",                                         // VLMSG_LOADFILTER
    "Uložit filtr",                                         // VLMSG_SAVEFILTER
    "Reliéfní mapa",                                        // VLMSG_BUMPMAP
    "Tisk",                                                 // VLMSG_PRINT
    "Okraje",                                               // VLMSG_MARGINS
    "palce",                                                // VLMSG_INCHES
    "Vpravo",                                               // VLMSG_RIGHT
    "Dole",                                                 // VLMSG_BOTTOM
    "Pozice",                                               // VLMSG_POSITION
    "Velikost",                                             // VLMSG_SIZE
    "Normální",                                             // VLMSG_NORMAL
    "Přizpůsobit stránce",                                  // VLMSG_FITTOPAGE
    "Roztáhnout na stránku",                                // VLMSG_STRETCHTOPAGE
    "Zadaná velikost",                                      // VLMSG_SPECIFIEDSIZE
    "Korekce gama",                                         // VLMSG_GAMMACORRECTION
    "Hodnota",                                              // VLMSG_VALUE2
    "Nastavení tisku",                                      // VLMSG_PRINTSETUP
    "Levý okraj",                                           // VLMSG_LEFTMARGIN
    "Horní okraj",                                          // VLMSG_TOPMARGIN
    "Pravý okraj",                                          // VLMSG_RIGHTMARGIN
    "Dolní okraj",                                          // VLMSG_BOTTOMMARGIN
    "Umístění/velikost",                                    // VLMSG_LOCATIONSIZE
    "Vlevo nahoře",                                         // VLMSG_TOPLEFT
    "Nahoře uprostřed",                                     // VLMSG_TOPCENTER
    "Vpravo nahoře",                                        // VLMSG_TOPRIGHT
    "Vlevo uprostřed",                                      // VLMSG_CENTERLEFT
    "Uprostřed",                                            // VLMSG_CENTER
    "Vpravo uprostřed",                                     // VLMSG_CENTERRIGHT
    "Vlevo dole",                                           // VLMSG_BOTTOMLEFT
    "Dole uprostřed",                                       // VLMSG_BOTTOMCENTER
    "Vpravo dole",                                          // VLMSG_BOTTOMRIGHT
    "Zavřít",                                               // VLMSG_CLOSE2
    "Použít",                                               // VLMSG_APPLY
    "Měrné jednotky",                                       // VLMSG_MEASUREUNITS
    "Jednotky",                                             // VLMSG_UNITS
    "Frekvence",                                            // VLMSG_RATE
    "Všechny obrázky",                                      // VLMSG_ALLGRAPHICS
    "Video for Windows",                                    // VLMSG_VIDEOFORWINDOWS
    "Soubor",                                               // VLMSG_FILE
    "Paměť",                                                // VLMSG_MEM
    "Automaticky aktualizuje náhled podle zvolených změn",  // VLMSG_LOCKPREVIEWHINT
    "Tisknout vše",                                         // VLMSG_PRINTALL
    "Tisknout vybrané",                                     // VLMSG_PRINTSELECTED
    "Běžné grafické soubory",                               // VLMSG_COMMONGRAPHICFILES
    "Všechny soubory",                                      // VLMSG_ALLFILES
    "HSV",                                                  // VLMSG_HSV
    "HSL",                                                  // VLMSG_HSL
    "RGB",                                                  // VLMSG_RGB
    "FFT",                                                  // VLMSG_FFT
    "Zostřit",                                              // VLMSG_SHARPEN
    "Kanály",                                               // VLMSG_CHANNELS
};
// The unit is written into the position labels: VLMSG_HORIZPOSITIONINCH is "Vodor. pozice
// (palce)", next to VLMSG_HORIZPOSITION without the unit and VLMSG_INCHES as "palce" alone. The
// three are separate entries and none is built from another, so a new wording for the unit has to
// be made in each of them and in VLMSG_VERTPOSITIONINCH too. The same four entries exist in the
// other languages.
static_assert(std::size(kCzech) == VLMSG_WORDCOUNT);

// Finnish
constexpr const char* kFinnish[] = {
    "Esikatselu",                                                        // VLMSG_PREVIEW
    "Alkuperäinen",                                                      // VLMSG_SOURCE
    "Tulos",                                                             // VLMSG_RESULT
    "OK",                                                                // VLMSG_OK
    "Peruuta",                                                           // VLMSG_CANCEL
    "Lukitse esikatselu",                                                // VLMSG_LOCKPREVIEW
    "Kopioi tulos alkuperäiseen",                                        // VLMSG_COPYRESULTTOSOURCE
    "Kontrasti",                                                         // VLMSG_CONTRAST
    "Kirkkaus",                                                          // VLMSG_BRIGHTNESS
    "Sävy",                                                              // VLMSG_HUE
    "Kylläisyys",                                                        // VLMSG_SATURATION
    "Arvo",                                                              // VLMSG_VALUE
    "Perusväri",                                                         // VLMSG_BASECOLOR
    "Uusi väri",                                                         // VLMSG_NEWCOLOR
    "Luminanssi",                                                        // VLMSG_LUMINOSITY
    "Punainen",                                                          // VLMSG_RED
    "Vihreä",                                                            // VLMSG_GREEN
    "Sininen",                                                           // VLMSG_BLUE
    "Suodattimen arvot",                                                 // VLMSG_FILTERVALUES
    "Esiasetukset",                                                      // VLMSG_PRESETS
    "Jakaja",                                                            // VLMSG_DIVISOR
    "Lataa",                                                             // VLMSG_LOAD
    "Tallenna",                                                          // VLMSG_SAVE
    "Tasoitus",                                                          // VLMSG_EQUALIZATION
    "Kynnys",                                                            // VLMSG_THRESHOLD
    "Tasoita",                                                           // VLMSG_EQUALIZE
    "Histogrammi",                                                       // VLMSG_HISTOGRAM
    "Harmaa",                                                            // VLMSG_GRAY
    "Valo",                                                              // VLMSG_LIGHT
    "Vasen",                                                             // VLMSG_LEFT
    "Ylä",                                                               // VLMSG_TOP
    "Leveys",                                                            // VLMSG_WIDTH
    "Korkeus",                                                           // VLMSG_HEIGHT
    "Väri",                                                              // VLMSG_COLOR
    "Alkuperäisen kuvan osuus",                                          // VLMSG_SOURCEIMAGEQUANTITY
    "Linssi",                                                            // VLMSG_LENS
    "Taittuminen",                                                       // VLMSG_REFRACTION
    "Parametrien esikatselu",                                            // VLMSG_PARAMETERSPREVIEW
    "Laatu",                                                             // VLMSG_QUALITY
    "DCT-menetelmä",                                                     // VLMSG_DCTMETHOD
    "Pehmennyskerroin",                                                  // VLMSG_SMOOTHINGFACTOR
    "Harmaasävy",                                                        // VLMSG_GRAYSCALE
    "Optimaalinen Huffman",                                              // VLMSG_OPTIMALHUFFMAN
    "Alkuperäinen koko",                                                 // VLMSG_ORIGINALSIZE
    "Pakattu koko",                                                      // VLMSG_COMPRESSEDSIZE
    "Lisäasetukset",                                                     // VLMSG_ADVANCED
    "Progressiivinen",                                                   // VLMSG_PROGRESSIVE
    "Pakkaus",                                                           // VLMSG_COMPRESSION
    "Kuvan indeksi",                                                     // VLMSG_IMAGEINDEX
    "Fotometrinen",                                                      // VLMSG_PHOTOMETRIC
    "Skannatun asiakirjan tiedot",                                       // VLMSG_SCANNDEDDOCUMENTINFO
    "Nimi",                                                              // VLMSG_NAME
    "Kuvaus",                                                            // VLMSG_DESCRIPTION
    "Sivun nimi",                                                        // VLMSG_PAGENAME
    "Sivunumero",                                                        // VLMSG_PAGENUMBER
    "/",                                                                 // VLMSG_OF
    "Vaakasijainti (tuumaa)",                                            // VLMSG_HORIZPOSITIONINCH
    "Pystysijainti (tuumaa)",                                            // VLMSG_VERTPOSITIONINCH
    "Värit",                                                             // VLMSG_COLORS
    "Läpinäkyvä",                                                        // VLMSG_TRANSPARENT
    "Läpinäkyvä väri",                                                   // VLMSG_TRANSPARENTCOLOR
    "Lomitettu",                                                         // VLMSG_INTERLACED
    "Tausta",                                                            // VLMSG_BACKGROUND
    "Vaakasijainti",                                                     // VLMSG_HORIZPOSITION
    "Pystysijainti",                                                     // VLMSG_VERTPOSITION
    "Viive",                                                             // VLMSG_DELAYTIME
    "Suodatin",                                                          // VLMSG_FILTER
    "Aalto",                                                             // VLMSG_WAVE
    "Amplitudi",                                                         // VLMSG_AMPLITUDE
    "Aallonpituus",                                                      // VLMSG_WAVELENGTH
    "Vaihe",                                                             // VLMSG_PHASE
    "Heijastava",                                                        // VLMSG_REFLECTIVE
    "Käyttäjän suodatin",                                                // VLMSG_USERFILTER
    "Morfologiset suodattimet",                                          // VLMSG_MORPHFILTER
    "Ikkunan koko",                                                      // VLMSG_WINDOWSIZE
    "Maksimi",                                                           // VLMSG_MAXIMUM
    "Minimi",                                                            // VLMSG_MINIMUM
    "Avaus",                                                             // VLMSG_OPEN
    "Sulkeuma",                                                          // VLMSG_CLOSE
    "Kierrä",                                                            // VLMSG_ROTATE
    "Käännä",                                                            // VLMSG_FLIP
    "Vaakasuunta",                                                       // VLMSG_FLIPHOR
    "Pystysuunta",                                                       // VLMSG_FLIPVER
    "Taajuustason kuva",                                                 // VLMSG_FREQUENCYDOMAINIMAGE
    "Valitse puhdistettava alue",                                        // VLMSG_SELECTTHEREGIONTOCLEAR
    "Tyhjennä",                                                          // VLMSG_CLEAR
    "Palauta",                                                           // VLMSG_RESET
    "Animoi",                                                            // VLMSG_ANIMATE
    "Lataa suodatin",                                                    // VLMSG_LOADFILTER
    "Tallenna suodatin",                                                 // VLMSG_SAVEFILTER
    "Kohokartta",                                                        // VLMSG_BUMPMAP
    "Tulosta",                                                           // VLMSG_PRINT
    "Reunukset",                                                         // VLMSG_MARGINS
    "tuumaa",                                                            // VLMSG_INCHES
    "Oikea",                                                             // VLMSG_RIGHT
    "Ala",                                                               // VLMSG_BOTTOM
    "Sijainti",                                                          // VLMSG_POSITION
    "Koko",                                                              // VLMSG_SIZE
    "Normaali",                                                          // VLMSG_NORMAL
    "Sovita sivulle",                                                    // VLMSG_FITTOPAGE
    "Venytä sivulle",                                                    // VLMSG_STRETCHTOPAGE
    "Määritetty koko",                                                   // VLMSG_SPECIFIEDSIZE
    "Gammakorjaus",                                                      // VLMSG_GAMMACORRECTION
    "Arvo",                                                              // VLMSG_VALUE2
    "Tulostusasetukset",                                                 // VLMSG_PRINTSETUP
    "Vasen reunus",                                                      // VLMSG_LEFTMARGIN
    "Yläreunus",                                                         // VLMSG_TOPMARGIN
    "Oikea reunus",                                                      // VLMSG_RIGHTMARGIN
    "Alareunus",                                                         // VLMSG_BOTTOMMARGIN
    "Sijainti/koko",                                                     // VLMSG_LOCATIONSIZE
    "Ylhäällä vasemmalla",                                               // VLMSG_TOPLEFT
    "Ylhäällä keskellä",                                                 // VLMSG_TOPCENTER
    "Ylhäällä oikealla",                                                 // VLMSG_TOPRIGHT
    "Keskellä vasemmalla",                                               // VLMSG_CENTERLEFT
    "Keskellä",                                                          // VLMSG_CENTER
    "Keskellä oikealla",                                                 // VLMSG_CENTERRIGHT
    "Alhaalla vasemmalla",                                               // VLMSG_BOTTOMLEFT
    "Alhaalla keskellä",                                                 // VLMSG_BOTTOMCENTER
    "Alhaalla oikealla",                                                 // VLMSG_BOTTOMRIGHT
    "Sulje",                                                             // VLMSG_CLOSE2
    "Käytä",                                                             // VLMSG_APPLY
    "Mittayksiköt",                                                      // VLMSG_MEASUREUNITS
    "Yksiköt",                                                           // VLMSG_UNITS
    "Nopeus",                                                            // VLMSG_RATE
    "Kaikki kuvat",                                                      // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                 // VLMSG_VIDEOFORWINDOWS
    "Tiedosto",                                                          // VLMSG_FILE
    "Muisti",                                                            // VLMSG_MEM
    "Päivittää esikatselun automaattisesti valitsemillasi muutoksilla",  // VLMSG_LOCKPREVIEWHINT
    "Tulosta kaikki",                                                    // VLMSG_PRINTALL
    "Tulosta valitut",                                                   // VLMSG_PRINTSELECTED
    "Yleiset kuvatiedostot",                                             // VLMSG_COMMONGRAPHICFILES
    "Kaikki tiedostot",                                                  // VLMSG_ALLFILES
    "HSV",                                                               // VLMSG_HSV
    "HSL",                                                               // VLMSG_HSL
    "RGB",                                                               // VLMSG_RGB
    "FFT",                                                               // VLMSG_FFT
    "Terävöitä",                                                         // VLMSG_SHARPEN
    "Kanavat",                                                           // VLMSG_CHANNELS
};
// VLMSG_INCHES is "tuumaa", the form Finnish uses after a number, as in "2 tuumaa"; the basic form
// would read wrongly there. The position labels with a unit use the same form in brackets.
// VLMSG_CLOSE is "Sulkeuma", the result of the filter operation, and VLMSG_CLOSE2 is "Sulje", the
// command. Texts like these are tied to the place where they appear, so the English word alone is
// not enough to judge a replacement.
static_assert(std::size(kFinnish) == VLMSG_WORDCOUNT);

// Farsi
constexpr const char* kFarsi[] = {
    "پیش‌نمایش",                                                       // VLMSG_PREVIEW
    "اصلی",                                                                      // VLMSG_SOURCE
    "نتیجه",                                                                     // VLMSG_RESULT
    "تأیید",                                                                     // VLMSG_OK
    "صرف نظر",                                                                   // VLMSG_CANCEL
    "قفل پیش‌نمایش",                                                // VLMSG_LOCKPREVIEW
    "کپی نتیجه در تصویر اصلی",                                                   // VLMSG_COPYRESULTTOSOURCE
    "کنتراست",                                                                   // VLMSG_CONTRAST
    "روشنایی",                                                                   // VLMSG_BRIGHTNESS
    "فام",                                                                       // VLMSG_HUE
    "اشباع",                                                                     // VLMSG_SATURATION
    "مقدار",                                                                     // VLMSG_VALUE
    "رنگ پایه",                                                                  // VLMSG_BASECOLOR
    "رنگ جدید",                                                                  // VLMSG_NEWCOLOR
    "درخشندگی",                                                                  // VLMSG_LUMINOSITY
    "قرمز",                                                                      // VLMSG_RED
    "سبز",                                                                       // VLMSG_GREEN
    "آبی",                                                                       // VLMSG_BLUE
    "مقادیر فیلتر",                                                              // VLMSG_FILTERVALUES
    "پیش‌تنظیم‌ها",                                                // VLMSG_PRESETS
    "مقسوم‌علیه",                                                     // VLMSG_DIVISOR
    "بارگذاری",                                                                  // VLMSG_LOAD
    "ذخیره",                                                                     // VLMSG_SAVE
    "یکنواخت‌سازی",                                                 // VLMSG_EQUALIZATION
    "آستانه",                                                                    // VLMSG_THRESHOLD
    "یکنواخت کن",                                                                // VLMSG_EQUALIZE
    "هیستوگرام",                                                                 // VLMSG_HISTOGRAM
    "خاکستری",                                                                   // VLMSG_GRAY
    "نور",                                                                       // VLMSG_LIGHT
    "چپ",                                                                        // VLMSG_LEFT
    "بالا",                                                                      // VLMSG_TOP
    "عرض",                                                                       // VLMSG_WIDTH
    "ارتفاع",                                                                    // VLMSG_HEIGHT
    "رنگ",                                                                       // VLMSG_COLOR
    "میزان تصویر اصلی",                                                          // VLMSG_SOURCEIMAGEQUANTITY
    "عدسی",                                                                      // VLMSG_LENS
    "شکست نور",                                                                  // VLMSG_REFRACTION
    "پیش‌نمایش پارامترها",                                    // VLMSG_PARAMETERSPREVIEW
    "کیفیت",                                                                     // VLMSG_QUALITY
    "روش DCT",                                                                   // VLMSG_DCTMETHOD
    "ضریب هموارسازی",                                                            // VLMSG_SMOOTHINGFACTOR
    "مقیاس خاکستری",                                                             // VLMSG_GRAYSCALE
    "هافمن بهینه",                                                               // VLMSG_OPTIMALHUFFMAN
    "اندازه اصلی",                                                               // VLMSG_ORIGINALSIZE
    "اندازه فشرده",                                                              // VLMSG_COMPRESSEDSIZE
    "پیشرفته",                                                                   // VLMSG_ADVANCED
    "تدریجی",                                                                    // VLMSG_PROGRESSIVE
    "فشرده‌سازی",                                                     // VLMSG_COMPRESSION
    "شماره تصویر",                                                               // VLMSG_IMAGEINDEX
    "فوتومتریک",                                                                 // VLMSG_PHOTOMETRIC
    "اطلاعات سند اسکن‌شده",                                   // VLMSG_SCANNDEDDOCUMENTINFO
    "نام",                                                                       // VLMSG_NAME
    "توضیحات",                                                                   // VLMSG_DESCRIPTION
    "نام صفحه",                                                                  // VLMSG_PAGENAME
    "شماره صفحه",                                                                // VLMSG_PAGENUMBER
    "از",                                                                        // VLMSG_OF
    "موقعیت افقی (اینچ)",                                                        // VLMSG_HORIZPOSITIONINCH
    "موقعیت عمودی (اینچ)",                                                       // VLMSG_VERTPOSITIONINCH
    "رنگ‌ها",                                                             // VLMSG_COLORS
    "شفاف",                                                                      // VLMSG_TRANSPARENT
    "رنگ شفاف",                                                                  // VLMSG_TRANSPARENTCOLOR
    "درهم‌تنیده",                                                     // VLMSG_INTERLACED
    "پس‌زمینه",                                                         // VLMSG_BACKGROUND
    "موقعیت افقی",                                                               // VLMSG_HORIZPOSITION
    "موقعیت عمودی",                                                              // VLMSG_VERTPOSITION
    "زمان تأخیر",                                                                // VLMSG_DELAYTIME
    "فیلتر",                                                                     // VLMSG_FILTER
    "موج",                                                                       // VLMSG_WAVE
    "دامنه",                                                                     // VLMSG_AMPLITUDE
    "طول موج",                                                                   // VLMSG_WAVELENGTH
    "فاز",                                                                       // VLMSG_PHASE
    "بازتابی",                                                                   // VLMSG_REFLECTIVE
    "فیلتر کاربر",                                                               // VLMSG_USERFILTER
    "فیلترهای ریخت‌شناسی",                                    // VLMSG_MORPHFILTER
    "اندازه پنجره",                                                              // VLMSG_WINDOWSIZE
    "بیشینه",                                                                    // VLMSG_MAXIMUM
    "کمینه",                                                                     // VLMSG_MINIMUM
    "گشایش",                                                                     // VLMSG_OPEN
    "بست",                                                                       // VLMSG_CLOSE
    "چرخش",                                                                      // VLMSG_ROTATE
    "وارونه‌سازی",                                                   // VLMSG_FLIP
    "افقی",                                                                      // VLMSG_FLIPHOR
    "عمودی",                                                                     // VLMSG_FLIPVER
    "تصویر حوزه فرکانس",                                                         // VLMSG_FREQUENCYDOMAINIMAGE
    "ناحیه‌ای را که باید پاک شود انتخاب کنید",  // VLMSG_SELECTTHEREGIONTOCLEAR
    "پاک کردن",                                                                  // VLMSG_CLEAR
    "بازنشانی",                                                                  // VLMSG_RESET
    "متحرک‌سازی",                                                     // VLMSG_ANIMATE
    "بارگذاری فیلتر",                                                            // VLMSG_LOADFILTER
    "ذخیره فیلتر",                                                               // VLMSG_SAVEFILTER
    "نقشه برجستگی",                                                              // VLMSG_BUMPMAP
    "چاپ",                                                                       // VLMSG_PRINT
    "حاشیه‌ها",                                                         // VLMSG_MARGINS
    "اینچ",                                                                      // VLMSG_INCHES
    "راست",                                                                      // VLMSG_RIGHT
    "پایین",                                                                     // VLMSG_BOTTOM
    "موقعیت",                                                                    // VLMSG_POSITION
    "اندازه",                                                                    // VLMSG_SIZE
    "عادی",                                                                      // VLMSG_NORMAL
    "متناسب با صفحه",                                                            // VLMSG_FITTOPAGE
    "کشیدن تا اندازه صفحه",                                                      // VLMSG_STRETCHTOPAGE
    "اندازه مشخص",                                                               // VLMSG_SPECIFIEDSIZE
    "اصلاح گاما",                                                                // VLMSG_GAMMACORRECTION
    "مقدار",                                                                     // VLMSG_VALUE2
    "تنظیمات چاپ",                                                               // VLMSG_PRINTSETUP
    "حاشیه چپ",                                                                  // VLMSG_LEFTMARGIN
    "حاشیه بالا",                                                                // VLMSG_TOPMARGIN
    "حاشیه راست",                                                                // VLMSG_RIGHTMARGIN
    "حاشیه پایین",                                                               // VLMSG_BOTTOMMARGIN
    "مکان/اندازه",                                                               // VLMSG_LOCATIONSIZE
    "بالا چپ",                                                                   // VLMSG_TOPLEFT
    "بالا وسط",                                                                  // VLMSG_TOPCENTER
    "بالا راست",                                                                 // VLMSG_TOPRIGHT
    "وسط چپ",                                                                    // VLMSG_CENTERLEFT
    "وسط",                                                                       // VLMSG_CENTER
    "وسط راست",                                                                  // VLMSG_CENTERRIGHT
    "پایین چپ",                                                                  // VLMSG_BOTTOMLEFT
    "پایین وسط",                                                                 // VLMSG_BOTTOMCENTER
    "پایین راست",                                                                // VLMSG_BOTTOMRIGHT
    "بستن",                                                                      // VLMSG_CLOSE2
    "اعمال",                                                                     // VLMSG_APPLY
    "واحدهای اندازه‌گیری",                                    // VLMSG_MEASUREUNITS
    "واحدها",                                                                    // VLMSG_UNITS
    "نرخ",                                                                       // VLMSG_RATE
    "همه تصاویر",                                                                // VLMSG_ALLGRAPHICS
    "Video for Windows",                                                         // VLMSG_VIDEOFORWINDOWS
    "فایل",                                                                      // VLMSG_FILE
    "حافظه",                                                                     // VLMSG_MEM
    "پیش‌نمایش را به‌طور خودکار با تغییرات انتخاب‌شده به‌روز می‌کند",  // VLMSG_LOCKPREVIEWHINT
    "چاپ همه",                                    // VLMSG_PRINTALL
    "چاپ موارد انتخاب‌شده",    // VLMSG_PRINTSELECTED
    "فایل‌های گرافیکی رایج",  // VLMSG_COMMONGRAPHICFILES
    "همه فایل‌ها",                     // VLMSG_ALLFILES
    "HSV",                                        // VLMSG_HSV
    "HSL",                                        // VLMSG_HSL
    "RGB",                                        // VLMSG_RGB
    "FFT",                                        // VLMSG_FFT
    "تیز کردن",                                   // VLMSG_SHARPEN
    "کانال‌ها",                          // VLMSG_CHANNELS
};
static_assert(std::size(kFarsi) == VLMSG_WORDCOUNT);

// Chinese (simplified)
constexpr const char* kChinese[] = {
    "预览",                      // VLMSG_PREVIEW
    "原图",                      // VLMSG_SOURCE
    "结果",                      // VLMSG_RESULT
    "确定",                      // VLMSG_OK
    "取消",                      // VLMSG_CANCEL
    "锁定预览",                  // VLMSG_LOCKPREVIEW
    "将结果复制到原图",          // VLMSG_COPYRESULTTOSOURCE
    "对比度",                    // VLMSG_CONTRAST
    "亮度",                      // VLMSG_BRIGHTNESS
    "色调",                      // VLMSG_HUE
    "饱和度",                    // VLMSG_SATURATION
    "值",                        // VLMSG_VALUE
    "基本颜色",                  // VLMSG_BASECOLOR
    "新颜色",                    // VLMSG_NEWCOLOR
    "明亮度",                    // VLMSG_LUMINOSITY
    "红",                        // VLMSG_RED
    "绿",                        // VLMSG_GREEN
    "蓝",                        // VLMSG_BLUE
    "滤镜值",                    // VLMSG_FILTERVALUES
    "预设",                      // VLMSG_PRESETS
    "除数",                      // VLMSG_DIVISOR
    "载入",                      // VLMSG_LOAD
    "保存",                      // VLMSG_SAVE
    "均衡化",                    // VLMSG_EQUALIZATION
    "阈值",                      // VLMSG_THRESHOLD
    "均衡",                      // VLMSG_EQUALIZE
    "直方图",                    // VLMSG_HISTOGRAM
    "灰色",                      // VLMSG_GRAY
    "光照",                      // VLMSG_LIGHT
    "左",                        // VLMSG_LEFT
    "上",                        // VLMSG_TOP
    "宽度",                      // VLMSG_WIDTH
    "高度",                      // VLMSG_HEIGHT
    "颜色",                      // VLMSG_COLOR
    "原图比例",                  // VLMSG_SOURCEIMAGEQUANTITY
    "透镜",                      // VLMSG_LENS
    "折射",                      // VLMSG_REFRACTION
    "参数预览",                  // VLMSG_PARAMETERSPREVIEW
    "质量",                      // VLMSG_QUALITY
    "DCT 方法",                  // VLMSG_DCTMETHOD
    "平滑系数",                  // VLMSG_SMOOTHINGFACTOR
    "灰度",                      // VLMSG_GRAYSCALE
    "优化哈夫曼编码",            // VLMSG_OPTIMALHUFFMAN
    "原始大小",                  // VLMSG_ORIGINALSIZE
    "压缩后大小",                // VLMSG_COMPRESSEDSIZE
    "高级",                      // VLMSG_ADVANCED
    "渐进式",                    // VLMSG_PROGRESSIVE
    "压缩",                      // VLMSG_COMPRESSION
    "图像索引",                  // VLMSG_IMAGEINDEX
    "光度解释",                  // VLMSG_PHOTOMETRIC
    "扫描文档信息",              // VLMSG_SCANNDEDDOCUMENTINFO
    "名称",                      // VLMSG_NAME
    "描述",                      // VLMSG_DESCRIPTION
    "页面名称",                  // VLMSG_PAGENAME
    "页码",                      // VLMSG_PAGENUMBER
    "/",                         // VLMSG_OF
    "水平位置（英寸）",          // VLMSG_HORIZPOSITIONINCH
    "垂直位置（英寸）",          // VLMSG_VERTPOSITIONINCH
    "颜色数",                    // VLMSG_COLORS
    "透明",                      // VLMSG_TRANSPARENT
    "透明色",                    // VLMSG_TRANSPARENTCOLOR
    "隔行扫描",                  // VLMSG_INTERLACED
    "背景",                      // VLMSG_BACKGROUND
    "水平位置",                  // VLMSG_HORIZPOSITION
    "垂直位置",                  // VLMSG_VERTPOSITION
    "延迟时间",                  // VLMSG_DELAYTIME
    "滤镜",                      // VLMSG_FILTER
    "波浪",                      // VLMSG_WAVE
    "振幅",                      // VLMSG_AMPLITUDE
    "波长",                      // VLMSG_WAVELENGTH
    "相位",                      // VLMSG_PHASE
    "反射",                      // VLMSG_REFLECTIVE
    "自定义滤镜",                // VLMSG_USERFILTER
    "形态学滤镜",                // VLMSG_MORPHFILTER
    "窗口大小",                  // VLMSG_WINDOWSIZE
    "最大值",                    // VLMSG_MAXIMUM
    "最小值",                    // VLMSG_MINIMUM
    "开运算",                    // VLMSG_OPEN
    "闭运算",                    // VLMSG_CLOSE
    "旋转",                      // VLMSG_ROTATE
    "翻转",                      // VLMSG_FLIP
    "水平",                      // VLMSG_FLIPHOR
    "垂直",                      // VLMSG_FLIPVER
    "频域图像",                  // VLMSG_FREQUENCYDOMAINIMAGE
    "选择要清除的区域",          // VLMSG_SELECTTHEREGIONTOCLEAR
    "清除",                      // VLMSG_CLEAR
    "重置",                      // VLMSG_RESET
    "动画",                      // VLMSG_ANIMATE
    "载入滤镜",                  // VLMSG_LOADFILTER
    "保存滤镜",                  // VLMSG_SAVEFILTER
    "凹凸贴图",                  // VLMSG_BUMPMAP
    "打印",                      // VLMSG_PRINT
    "页边距",                    // VLMSG_MARGINS
    "英寸",                      // VLMSG_INCHES
    "右",                        // VLMSG_RIGHT
    "下",                        // VLMSG_BOTTOM
    "位置",                      // VLMSG_POSITION
    "大小",                      // VLMSG_SIZE
    "正常",                      // VLMSG_NORMAL
    "适合页面",                  // VLMSG_FITTOPAGE
    "拉伸至页面",                // VLMSG_STRETCHTOPAGE
    "指定大小",                  // VLMSG_SPECIFIEDSIZE
    "伽马校正",                  // VLMSG_GAMMACORRECTION
    "数值",                      // VLMSG_VALUE2
    "打印设置",                  // VLMSG_PRINTSETUP
    "左边距",                    // VLMSG_LEFTMARGIN
    "上边距",                    // VLMSG_TOPMARGIN
    "右边距",                    // VLMSG_RIGHTMARGIN
    "下边距",                    // VLMSG_BOTTOMMARGIN
    "位置/大小",                 // VLMSG_LOCATIONSIZE
    "左上",                      // VLMSG_TOPLEFT
    "中上",                      // VLMSG_TOPCENTER
    "右上",                      // VLMSG_TOPRIGHT
    "左中",                      // VLMSG_CENTERLEFT
    "居中",                      // VLMSG_CENTER
    "右中",                      // VLMSG_CENTERRIGHT
    "左下",                      // VLMSG_BOTTOMLEFT
    "中下",                      // VLMSG_BOTTOMCENTER
    "右下",                      // VLMSG_BOTTOMRIGHT
    "关闭",                      // VLMSG_CLOSE2
    "应用",                      // VLMSG_APPLY
    "度量单位",                  // VLMSG_MEASUREUNITS
    "单位",                      // VLMSG_UNITS
    "速率",                      // VLMSG_RATE
    "所有图形",                  // VLMSG_ALLGRAPHICS
    "Video for Windows",         // VLMSG_VIDEOFORWINDOWS
    "文件",                      // VLMSG_FILE
    "内存",                      // VLMSG_MEM
    "自动用所选的更改更新预览",  // VLMSG_LOCKPREVIEWHINT
    "全部打印",                  // VLMSG_PRINTALL
    "打印所选",                  // VLMSG_PRINTSELECTED
    "常用图形文件",              // VLMSG_COMMONGRAPHICFILES
    "所有文件",                  // VLMSG_ALLFILES
    "HSV",                       // VLMSG_HSV
    "HSL",                       // VLMSG_HSL
    "RGB",                       // VLMSG_RGB
    "FFT",                       // VLMSG_FFT
    "锐化",                      // VLMSG_SHARPEN
    "通道",                      // VLMSG_CHANNELS
};
// VLMSG_VALUE and VLMSG_VALUE2 differ here too, "值" against "数值". VLMSG_OPEN and VLMSG_CLOSE are
// "开运算" and "闭运算", which name the morphological operations, and the button word "关闭" is found at
// VLMSG_CLOSE2. The brackets around the unit in the two inch labels are the full-width kind, so a
// search for an ASCII "(" does not find them, although it does in the Japanese array. Each Chinese
// character takes three bytes in UTF-8, which makes "预览" 6 bytes long.
static_assert(std::size(kChinese) == VLMSG_WORDCOUNT);

// Chinese (traditional)
constexpr const char* kChineseTraditional[] = {
    "預覽",                      // VLMSG_PREVIEW
    "原圖",                      // VLMSG_SOURCE
    "結果",                      // VLMSG_RESULT
    "確定",                      // VLMSG_OK
    "取消",                      // VLMSG_CANCEL
    "鎖定預覽",                  // VLMSG_LOCKPREVIEW
    "將結果複製到原圖",          // VLMSG_COPYRESULTTOSOURCE
    "對比",                      // VLMSG_CONTRAST
    "亮度",                      // VLMSG_BRIGHTNESS
    "色相",                      // VLMSG_HUE
    "飽和度",                    // VLMSG_SATURATION
    "值",                        // VLMSG_VALUE
    "基本色彩",                  // VLMSG_BASECOLOR
    "新色彩",                    // VLMSG_NEWCOLOR
    "明亮度",                    // VLMSG_LUMINOSITY
    "紅",                        // VLMSG_RED
    "綠",                        // VLMSG_GREEN
    "藍",                        // VLMSG_BLUE
    "濾鏡值",                    // VLMSG_FILTERVALUES
    "預設集",                    // VLMSG_PRESETS
    "除數",                      // VLMSG_DIVISOR
    "載入",                      // VLMSG_LOAD
    "儲存",                      // VLMSG_SAVE
    "等化",                      // VLMSG_EQUALIZATION
    "臨界值",                    // VLMSG_THRESHOLD
    "均等化",                    // VLMSG_EQUALIZE
    "直方圖",                    // VLMSG_HISTOGRAM
    "灰色",                      // VLMSG_GRAY
    "光線",                      // VLMSG_LIGHT
    "左",                        // VLMSG_LEFT
    "上",                        // VLMSG_TOP
    "寬度",                      // VLMSG_WIDTH
    "高度",                      // VLMSG_HEIGHT
    "色彩",                      // VLMSG_COLOR
    "原圖比例",                  // VLMSG_SOURCEIMAGEQUANTITY
    "透鏡",                      // VLMSG_LENS
    "折射",                      // VLMSG_REFRACTION
    "參數預覽",                  // VLMSG_PARAMETERSPREVIEW
    "品質",                      // VLMSG_QUALITY
    "DCT 方法",                  // VLMSG_DCTMETHOD
    "平滑係數",                  // VLMSG_SMOOTHINGFACTOR
    "灰階",                      // VLMSG_GRAYSCALE
    "最佳化霍夫曼編碼",          // VLMSG_OPTIMALHUFFMAN
    "原始大小",                  // VLMSG_ORIGINALSIZE
    "壓縮後大小",                // VLMSG_COMPRESSEDSIZE
    "進階",                      // VLMSG_ADVANCED
    "漸進式",                    // VLMSG_PROGRESSIVE
    "壓縮",                      // VLMSG_COMPRESSION
    "影像索引",                  // VLMSG_IMAGEINDEX
    "光度解譯",                  // VLMSG_PHOTOMETRIC
    "掃描文件資訊",              // VLMSG_SCANNDEDDOCUMENTINFO
    "名稱",                      // VLMSG_NAME
    "描述",                      // VLMSG_DESCRIPTION
    "頁面名稱",                  // VLMSG_PAGENAME
    "頁碼",                      // VLMSG_PAGENUMBER
    "/",                         // VLMSG_OF
    "水平位置（英吋）",          // VLMSG_HORIZPOSITIONINCH
    "垂直位置（英吋）",          // VLMSG_VERTPOSITIONINCH
    "色彩數",                    // VLMSG_COLORS
    "透明",                      // VLMSG_TRANSPARENT
    "透明色彩",                  // VLMSG_TRANSPARENTCOLOR
    "交錯",                      // VLMSG_INTERLACED
    "背景",                      // VLMSG_BACKGROUND
    "水平位置",                  // VLMSG_HORIZPOSITION
    "垂直位置",                  // VLMSG_VERTPOSITION
    "延遲時間",                  // VLMSG_DELAYTIME
    "濾鏡",                      // VLMSG_FILTER
    "波浪",                      // VLMSG_WAVE
    "振幅",                      // VLMSG_AMPLITUDE
    "波長",                      // VLMSG_WAVELENGTH
    "相位",                      // VLMSG_PHASE
    "反射",                      // VLMSG_REFLECTIVE
    "自訂濾鏡",                  // VLMSG_USERFILTER
    "形態學濾鏡",                // VLMSG_MORPHFILTER
    "視窗大小",                  // VLMSG_WINDOWSIZE
    "最大值",                    // VLMSG_MAXIMUM
    "最小值",                    // VLMSG_MINIMUM
    "斷開",                      // VLMSG_OPEN
    "閉合",                      // VLMSG_CLOSE
    "旋轉",                      // VLMSG_ROTATE
    "翻轉",                      // VLMSG_FLIP
    "水平",                      // VLMSG_FLIPHOR
    "垂直",                      // VLMSG_FLIPVER
    "頻域影像",                  // VLMSG_FREQUENCYDOMAINIMAGE
    "選取要清除的區域",          // VLMSG_SELECTTHEREGIONTOCLEAR
    "清除",                      // VLMSG_CLEAR
    "重設",                      // VLMSG_RESET
    "動畫",                      // VLMSG_ANIMATE
    "載入濾鏡",                  // VLMSG_LOADFILTER
    "儲存濾鏡",                  // VLMSG_SAVEFILTER
    "凹凸對應",                  // VLMSG_BUMPMAP
    "列印",                      // VLMSG_PRINT
    "邊界",                      // VLMSG_MARGINS
    "英吋",                      // VLMSG_INCHES
    "右",                        // VLMSG_RIGHT
    "下",                        // VLMSG_BOTTOM
    "位置",                      // VLMSG_POSITION
    "大小",                      // VLMSG_SIZE
    "一般",                      // VLMSG_NORMAL
    "符合頁面",                  // VLMSG_FITTOPAGE
    "延展至頁面",                // VLMSG_STRETCHTOPAGE
    "指定大小",                  // VLMSG_SPECIFIEDSIZE
    "Gamma 校正",                // VLMSG_GAMMACORRECTION
    "數值",                      // VLMSG_VALUE2
    "列印設定",                  // VLMSG_PRINTSETUP
    "左邊界",                    // VLMSG_LEFTMARGIN
    "上邊界",                    // VLMSG_TOPMARGIN
    "右邊界",                    // VLMSG_RIGHTMARGIN
    "下邊界",                    // VLMSG_BOTTOMMARGIN
    "位置/大小",                 // VLMSG_LOCATIONSIZE
    "左上",                      // VLMSG_TOPLEFT
    "中上",                      // VLMSG_TOPCENTER
    "右上",                      // VLMSG_TOPRIGHT
    "左中",                      // VLMSG_CENTERLEFT
    "置中",                      // VLMSG_CENTER
    "右中",                      // VLMSG_CENTERRIGHT
    "左下",                      // VLMSG_BOTTOMLEFT
    "中下",                      // VLMSG_BOTTOMCENTER
    "右下",                      // VLMSG_BOTTOMRIGHT
    "關閉",                      // VLMSG_CLOSE2
    "套用",                      // VLMSG_APPLY
    "度量單位",                  // VLMSG_MEASUREUNITS
    "單位",                      // VLMSG_UNITS
    "速率",                      // VLMSG_RATE
    "所有圖形",                  // VLMSG_ALLGRAPHICS
    "Video for Windows",         // VLMSG_VIDEOFORWINDOWS
    "檔案",                      // VLMSG_FILE
    "記憶體",                    // VLMSG_MEM
    "自動以所選的變更更新預覽",  // VLMSG_LOCKPREVIEWHINT
    "全部列印",                  // VLMSG_PRINTALL
    "列印選取項目",              // VLMSG_PRINTSELECTED
    "常用圖形檔案",              // VLMSG_COMMONGRAPHICFILES
    "所有檔案",                  // VLMSG_ALLFILES
    "HSV",                       // VLMSG_HSV
    "HSL",                       // VLMSG_HSL
    "RGB",                       // VLMSG_RGB
    "FFT",                       // VLMSG_FFT
    "銳利化",                    // VLMSG_SHARPEN
    "色版",                      // VLMSG_CHANNELS
};
// This row is a translation of its own and cannot be made by converting the simplified characters.
// VLMSG_FILE is "檔案" here and "文件" in the simplified array, while "文件" appears here in
// VLMSG_SCANNDEDDOCUMENTINFO with the meaning of document. VLMSG_CHANNELS is "色版" against "通道". A
// reworded simplified text therefore has to be translated again for this array, and a word missing
// here would fall back to English and not to the other Chinese row.
static_assert(std::size(kChineseTraditional) == VLMSG_WORDCOUNT);

// Danish
constexpr const char* kDanish[] = {
    "Eksempel",                                                       // VLMSG_PREVIEW
    "Original",                                                       // VLMSG_SOURCE
    "Resultat",                                                       // VLMSG_RESULT
    "OK",                                                             // VLMSG_OK
    "Annuller",                                                       // VLMSG_CANCEL
    "Lås eksempel",                                                   // VLMSG_LOCKPREVIEW
    "Kopiér resultat til original",                                   // VLMSG_COPYRESULTTOSOURCE
    "Kontrast",                                                       // VLMSG_CONTRAST
    "Lysstyrke",                                                      // VLMSG_BRIGHTNESS
    "Nuance",                                                         // VLMSG_HUE
    "Mætning",                                                        // VLMSG_SATURATION
    "Værdi",                                                          // VLMSG_VALUE
    "Grundfarve",                                                     // VLMSG_BASECOLOR
    "Ny farve",                                                       // VLMSG_NEWCOLOR
    "Luminans",                                                       // VLMSG_LUMINOSITY
    "Rød",                                                            // VLMSG_RED
    "Grøn",                                                           // VLMSG_GREEN
    "Blå",                                                            // VLMSG_BLUE
    "Filterværdier",                                                  // VLMSG_FILTERVALUES
    "Forudindstillinger",                                             // VLMSG_PRESETS
    "Divisor",                                                        // VLMSG_DIVISOR
    "Indlæs",                                                         // VLMSG_LOAD
    "Gem",                                                            // VLMSG_SAVE
    "Udligning",                                                      // VLMSG_EQUALIZATION
    "Tærskel",                                                        // VLMSG_THRESHOLD
    "Udlign",                                                         // VLMSG_EQUALIZE
    "Histogram",                                                      // VLMSG_HISTOGRAM
    "Grå",                                                            // VLMSG_GRAY
    "Lys",                                                            // VLMSG_LIGHT
    "Venstre",                                                        // VLMSG_LEFT
    "Top",                                                            // VLMSG_TOP
    "Bredde",                                                         // VLMSG_WIDTH
    "Højde",                                                          // VLMSG_HEIGHT
    "Farve",                                                          // VLMSG_COLOR
    "Andel af originalbillede",                                       // VLMSG_SOURCEIMAGEQUANTITY
    "Linse",                                                          // VLMSG_LENS
    "Lysbrydning",                                                    // VLMSG_REFRACTION
    "Eksempel på parametre",                                          // VLMSG_PARAMETERSPREVIEW
    "Kvalitet",                                                       // VLMSG_QUALITY
    "DCT-metode",                                                     // VLMSG_DCTMETHOD
    "Udjævningsfaktor",                                               // VLMSG_SMOOTHINGFACTOR
    "Gråtoner",                                                       // VLMSG_GRAYSCALE
    "Optimal Huffman",                                                // VLMSG_OPTIMALHUFFMAN
    "Oprindelig størrelse",                                           // VLMSG_ORIGINALSIZE
    "Komprimeret størrelse",                                          // VLMSG_COMPRESSEDSIZE
    "Avanceret",                                                      // VLMSG_ADVANCED
    "Progressiv",                                                     // VLMSG_PROGRESSIVE
    "Komprimering",                                                   // VLMSG_COMPRESSION
    "Billedindeks",                                                   // VLMSG_IMAGEINDEX
    "Fotometrisk",                                                    // VLMSG_PHOTOMETRIC
    "Oplysninger om scannet dokument",                                // VLMSG_SCANNDEDDOCUMENTINFO
    "Navn",                                                           // VLMSG_NAME
    "Beskrivelse",                                                    // VLMSG_DESCRIPTION
    "Sidenavn",                                                       // VLMSG_PAGENAME
    "Sidenummer",                                                     // VLMSG_PAGENUMBER
    "af",                                                             // VLMSG_OF
    "Vandr. position (tommer)",                                       // VLMSG_HORIZPOSITIONINCH
    "Lodr. position (tommer)",                                        // VLMSG_VERTPOSITIONINCH
    "Farver",                                                         // VLMSG_COLORS
    "Gennemsigtig",                                                   // VLMSG_TRANSPARENT
    "Gennemsigtig farve",                                             // VLMSG_TRANSPARENTCOLOR
    "Sammenflettet",                                                  // VLMSG_INTERLACED
    "Baggrund",                                                       // VLMSG_BACKGROUND
    "Vandr. position",                                                // VLMSG_HORIZPOSITION
    "Lodr. position",                                                 // VLMSG_VERTPOSITION
    "Forsinkelse",                                                    // VLMSG_DELAYTIME
    "Filter",                                                         // VLMSG_FILTER
    "Bølge",                                                          // VLMSG_WAVE
    "Amplitude",                                                      // VLMSG_AMPLITUDE
    "Bølgelængde",                                                    // VLMSG_WAVELENGTH
    "Fase",                                                           // VLMSG_PHASE
    "Reflekterende",                                                  // VLMSG_REFLECTIVE
    "Brugerfilter",                                                   // VLMSG_USERFILTER
    "Morfologiske filtre",                                            // VLMSG_MORPHFILTER
    "Vinduesstørrelse",                                               // VLMSG_WINDOWSIZE
    "Maksimum",                                                       // VLMSG_MAXIMUM
    "Minimum",                                                        // VLMSG_MINIMUM
    "Åbning",                                                         // VLMSG_OPEN
    "Lukning",                                                        // VLMSG_CLOSE
    "Rotér",                                                          // VLMSG_ROTATE
    "Spejlvend",                                                      // VLMSG_FLIP
    "Vandret",                                                        // VLMSG_FLIPHOR
    "Lodret",                                                         // VLMSG_FLIPVER
    "Billede i frekvensdomænet",                                      // VLMSG_FREQUENCYDOMAINIMAGE
    "Markér det område, der skal renses",                             // VLMSG_SELECTTHEREGIONTOCLEAR
    "Ryd",                                                            // VLMSG_CLEAR
    "Nulstil",                                                        // VLMSG_RESET
    "Animér",                                                         // VLMSG_ANIMATE
    "Indlæs filter",                                                  // VLMSG_LOADFILTER
    "Gem filter",                                                     // VLMSG_SAVEFILTER
    "Relief-kort",                                                    // VLMSG_BUMPMAP
    "Udskriv",                                                        // VLMSG_PRINT
    "Margener",                                                       // VLMSG_MARGINS
    "tommer",                                                         // VLMSG_INCHES
    "Højre",                                                          // VLMSG_RIGHT
    "Bund",                                                           // VLMSG_BOTTOM
    "Position",                                                       // VLMSG_POSITION
    "Størrelse",                                                      // VLMSG_SIZE
    "Normal",                                                         // VLMSG_NORMAL
    "Tilpas til siden",                                               // VLMSG_FITTOPAGE
    "Stræk til siden",                                                // VLMSG_STRETCHTOPAGE
    "Angivet størrelse",                                              // VLMSG_SPECIFIEDSIZE
    "Gammakorrektion",                                                // VLMSG_GAMMACORRECTION
    "Værdi",                                                          // VLMSG_VALUE2
    "Udskriftsindstillinger",                                         // VLMSG_PRINTSETUP
    "Venstre margen",                                                 // VLMSG_LEFTMARGIN
    "Topmargen",                                                      // VLMSG_TOPMARGIN
    "Højre margen",                                                   // VLMSG_RIGHTMARGIN
    "Bundmargen",                                                     // VLMSG_BOTTOMMARGIN
    "Placering/størrelse",                                            // VLMSG_LOCATIONSIZE
    "Øverst til venstre",                                             // VLMSG_TOPLEFT
    "Øverst i midten",                                                // VLMSG_TOPCENTER
    "Øverst til højre",                                               // VLMSG_TOPRIGHT
    "Midt til venstre",                                               // VLMSG_CENTERLEFT
    "Midten",                                                         // VLMSG_CENTER
    "Midt til højre",                                                 // VLMSG_CENTERRIGHT
    "Nederst til venstre",                                            // VLMSG_BOTTOMLEFT
    "Nederst i midten",                                               // VLMSG_BOTTOMCENTER
    "Nederst til højre",                                              // VLMSG_BOTTOMRIGHT
    "Luk",                                                            // VLMSG_CLOSE2
    "Anvend",                                                         // VLMSG_APPLY
    "Måleenheder",                                                    // VLMSG_MEASUREUNITS
    "Enheder",                                                        // VLMSG_UNITS
    "Hastighed",                                                      // VLMSG_RATE
    "Al grafik",                                                      // VLMSG_ALLGRAPHICS
    "Video for Windows",                                              // VLMSG_VIDEOFORWINDOWS
    "Fil",                                                            // VLMSG_FILE
    "Hukommelse",                                                     // VLMSG_MEM
    "Opdaterer automatisk eksemplet med de ændringer, du har valgt",  // VLMSG_LOCKPREVIEWHINT
    "Udskriv alle",                                                   // VLMSG_PRINTALL
    "Udskriv markerede",                                              // VLMSG_PRINTSELECTED
    "Almindelige grafikfiler",                                        // VLMSG_COMMONGRAPHICFILES
    "Alle filer",                                                     // VLMSG_ALLFILES
    "HSV",                                                            // VLMSG_HSV
    "HSL",                                                            // VLMSG_HSL
    "RGB",                                                            // VLMSG_RGB
    "FFT",                                                            // VLMSG_FFT
    "Skærp",                                                          // VLMSG_SHARPEN
    "Kanaler",                                                        // VLMSG_CHANNELS
};
// Each array needs its own check of this kind, because VLBuiltInWord() tests the word against
// VLMSG_WORDCOUNT and not against the array it is about to read. Without the check, an array one
// line short would compile and be read past its end for VLMSG_CHANNELS. A new word takes a new
// identifier and one line in all eighteen arrays at the same position; until the last array has
// it, the build stops at the arrays that are still too short.
static_assert(std::size(kDanish) == VLMSG_WORDCOUNT);

}  // namespace

// Gives the built-in text for one language and word, or nullptr where there is none, and leaves
// the English fallback to vlmsg(). FillDefaults() calls it for each language and word and copies
// what it gets into the changeable table, so lookups at run time read that table and not these
// arrays. The pointer refers to a string literal, stays valid for the whole run and must not be
// freed. Only constant data is read, so the function works even while another module's static
// objects are still being set up. Callers must test for nullptr before making a std::string from
// the result.
const char* VLBuiltInWord(TMsgLanguage Language, TMsgLanguageWords Word) {
    // TMsgLanguageWords is stored in a uint8_t, so a cast can produce any number from 0 to 255,
    // while the arrays have the positions 0 to 138. A value of 139 would read one element past the
    // end, so it gives nullptr here. There is no test for negative values because the type has
    // none. One test is enough for all eighteen arrays, since their checks above fix them to the
    // same length. FillDefaults() stays below the limit by itself; this protects other callers.
    if (Word >= VLMSG_WORDCOUNT) return nullptr;
    // The language is matched by name and not used as an index, so neither the order of the arrays
    // nor the numbers behind the enumerators matter here. The cost is that a new language needs
    // its own case. If it is forgotten, the default below takes it, the compiler's usual warning
    // about an unhandled enumerator does not appear because a default exists, and each word of
    // that language comes out in English through the fallback.
    switch (Language) {
        // This row serves more than an explicit request for English. SystemLanguage() settles on
        // msEnglish when none of LC_ALL, LC_MESSAGES and LANG has a value, when the locale is "C"
        // or "POSIX", and when the language has no texts: "ko_KR.UTF-8" is cut down to "ko",
        // matches no entry of kPrimaryLanguages and ends up here as well.
        case msEnglish: return kEnglish[Word];
        // The word's number is the position in the array, with no search involved. VLMSG_CANCEL is
        // the fifth enumerator and so has the value 4, and kItalian[4] is "Annulla". That is the
        // text vlmsg(VLMSG_CANCEL, msItalian) returns as long as the program has not stored
        // another one for it.
        case msItalian: return kItalian[Word];
        // A request for msSystem reaches the German texts by way of the locale name.
        // "de_AT.UTF-8@euro" is cut at the first "." or "@" to "de_AT", the part before the
        // underscore is "de", kPrimaryLanguages turns it into 7, and LanguageOfLangId() turns 7
        // into msGerman. The region "AT" has no influence, so German, Austrian and Swiss locales
        // share this row.
        case msGerman: return kGerman[Word];
        // The environment variables are tried in a fixed order and the first one with a value
        // decides. With LC_ALL=es_MX and LANG=en_US the language is Spanish, and LANG is not
        // looked at. A variable that is set but empty counts as not set, so an empty LC_ALL lets
        // the next one decide.
        case msSpanish: return kSpanish[Word];
        // With LC_ALL unset, LC_MESSAGES=fr_CA and LANG=en_US, the dialogs are French, since
        // LC_MESSAGES comes before LANG. Only the language of the texts depends on this: a user
        // may run with English number and date formats and still get this row.
        case msFrench: return kFrench[Word];
        // Both "pt_BR" and "pt_PT" give the language code 22 and therefore this row. The region is
        // passed on for Chinese alone, and LanguageOfLangId() receives 0 for the other languages.
        // A separate European Portuguese would need an enumerator and an array, and also a change
        // in SystemLanguage() so that the region is kept.
        case msPortuguese: return kPortuguese[Word];
        // The code looked up for the user's locale is the language and not the country: "el_GR"
        // gives "el", then 8, then msGreek. A locale written as "gr" matches nothing and yields
        // English.
        case msGreek: return kGreek[Word];
        // The character set named in a locale is dropped and not acted on. With "ru_RU.KOI8-R" the
        // language is Russian, and the text returned is still UTF-8, like the literal here. A
        // caller that writes to an output with another character set has to convert the text
        // itself.
        case msRussian: return kRussian[Word];
        // Letter case in the locale does not matter. The language part is made lower case and the
        // region upper case before they are compared, so "NL_be" becomes "nl" and "BE" and leads
        // to the same row as "nl_BE".
        case msDutch: return kDutch[Word];
        // A locale without a region works too. For "sv" no underscore is found, the whole string
        // is taken as the language, the region is left empty, and 29 leads to msSwedish.
        case msSwedish: return kSwedish[Word];
        // This is the one case that can give nullptr for a valid word: kPolish[VLMSG_RATE], at
        // position 123. The result does not tell that gap apart from a language without texts or a
        // word out of range, but FillDefaults() treats all three alike by leaving the table entry
        // untouched.
        case msPolish: return kPolish[Word];
        // Finding a language from the user's locale takes two lists in vlwords.cpp that have to
        // agree: kPrimaryLanguages turns "ja" into 17, and LanguageOfLangId() turns 17 into
        // msJapanese. A language with an array and a case here but missing from either list can
        // still be asked for by name, while users whose system is set to it get English.
        case msJapanese: return kJapanese[Word];
        // These literals are the state that VLSetDefaultTranslationWords() goes back to. If a
        // program replaces "Storno" through VLSetTranslationWord(), only the table changes; the
        // reset asks this function again and puts "Storno" back, and the program's own text is
        // lost unless it is stored once more afterwards.
        case msCzech: return kCzech[Word];
        // Storing an empty string does not bring back the built-in text. After
        // VLSetTranslationWord(msFinnish, VLMSG_CANCEL, "") the entry is empty, and vlmsg()
        // answers with the English "Cancel". The "Peruuta" in this row returns only when the
        // defaults are stored again.
        case msFinnish: return kFinnish[Word];
        // The language part has to equal the two-letter code as a whole. "fa_IR" gives "fa", then
        // 41, then msFarsi; the three-letter form "fas" is not shortened, matches nothing and
        // leads to English.
        case msFarsi: return kFarsi[Word];
        // For Chinese the region decides between two rows. "zh_CN" gives 2 and "zh_SG" gives 4,
        // and a plain "zh" or a region that ChineseSubLanguage() does not know gives 0.
        // LanguageOfLangId() sends all of these to msChinese, which makes the simplified texts the
        // choice when the region says nothing.
        case msChinese: return kChinese[Word];
        // The regions TW, HK and MO give the numbers 1, 3 and 5, and just these three select this
        // row. "zh_HK.UTF-8", for example, loses its codeset, splits into "zh" and "HK", and
        // reaches msChineseTraditional through the number 3.
        case msChineseTraditional: return kChineseTraditional[Word];
        // msDanish is also the upper end of the loop in FillDefaults(), which runs from msEnglish
        // up to and including it. A language whose enumerator is placed after msDanish would have
        // a case here but not be copied into the table until that limit is moved; one placed
        // between the two is picked up without touching the loop.
        case msDanish: return kDanish[Word];
        // For msSystem, vlmsg() has already put the user's actual language in its place before it
        // reads the table. For msUser the row belongs to the program: as no built-in text is
        // offered, restoring the defaults cannot overwrite what was stored there, and a word the
        // program has not set comes out in English. A number outside the enumeration also ends
        // here and gives nullptr, whereas vlmsg() and VLSetTranslationWord() raise
        // plat::EListError for one past the last language.
        default: return nullptr;  // msSystem and msUser have no built-in texts
    }
}

}  // namespace velbrin
