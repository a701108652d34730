// What CreateInstance reports when it fails, in each language the module comes with:
// the module loaded from the build tree, where the built catalogs lie beside it, and
// once from a folder of its own without catalogs, where it speaks English.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalogs/catalog_writer.h"
#include "host/core/session.h"
#include "platform/blanker.h"
#include "softgl/softgl.h"
#include "system/system.h"
#include "tests/fixture/scratch.h"

namespace {

// The ways a creation can fail, each arranged on a fresh target.
struct Failure {
    const char* what;
    // Runs after the target is made and just before CreateInstance. It either sets a fault in the
    // ledger, which ReportsOf clears again, or spoils the target, which ReportsOf then frees, so
    // nothing here should outlast its own turn of the loop.
    std::function<void(sys::System&, HostTarget&)> arrange;
};
// The order ties the tables together: entry k is answered by reports[k] in each row of kLanguages
// and by expected[k] in the broken catalog test. A new entry needs a text at the same place in
// each; a row left one short still compiles, with a null pointer as its last text.
const Failure kFailures[] = {
    {"no GL context", [](sys::System& s, HostTarget&) { s.ledger().FailEvery(sys::Resource::GLContext); }},
    {"no drawing target", [](sys::System&, HostTarget& t) { t.tags[0].ti_Tag = TAG_IGNORE; }},
    {"a target without a picture", [](sys::System&, HostTarget& t) { t.drawTarget->rastPort = 0u; }},
    {"no memory", [](sys::System& s, HostTarget&) { s.ledger().FailEvery(sys::Resource::Memory); }},
    // the ninth acquisition of a creation is the first particle array: utility,
    // cybergraphics, the context, the record and the four of the frame timer come first
    {"no memory for the particles", [](sys::System& s, HostTarget&) { s.ledger().FailNth(9); }},
    {"no timer device", [](sys::System& s, HostTarget&) { s.ledger().FailEvery(sys::Resource::Device); }},
    {"no bitmap", [](sys::System& s, HostTarget&) { s.ledger().FailEvery(sys::Resource::BitMap); }},
    {"no binding", [](sys::System& s, HostTarget&) { s.ledger().FailEvery(sys::Resource::GLBinding); }},
};
constexpr size_t kFailureCount = std::size(kFailures);

// One pass over all the failures: the language set, which copy of the module is loaded, and the
// texts it must report. German stands twice, so the same setting must give English or German by
// whether catalogs lie beside the module.
struct Language {
    const char* lang;
    bool withCatalogs;
    const char* reports[kFailureCount];  // in the order of kFailures
};
// clang-format off
const Language kLanguages[] = {
    {"de_DE.UTF-8", false,
     {"Could not create a GL context", "No drawing target was given", "The drawing target has no picture to draw into",
      "Not enough memory for the animation", "Not enough memory for the particle table",
      "Could not open timer.device v0", "Could not allocate the off-screen picture",
      "Could not bind the GL context to the off-screen picture"}},
    {"de_DE.UTF-8", true,
     {"Der GL-Kontext konnte nicht erzeugt werden", "Es wurde kein Zeichenziel angegeben",
      "Das Zeichenziel hat kein Bild, in das gezeichnet werden kann", "Nicht genug Speicher f\u00fcr die Animation",
      "Nicht genug Speicher f\u00fcr die Partikeltabelle", "timer.device v0 konnte nicht ge\u00f6ffnet werden",
      "Das Offscreen-Bild konnte nicht angelegt werden",
      "Der GL-Kontext konnte nicht an das Offscreen-Bild gebunden werden"}},
    {"fr_FR.UTF-8", true,
     {"Impossible de cr\u00e9er un contexte GL", "Aucune cible de dessin n'a \u00e9t\u00e9 fournie",
      "La cible de dessin n'a pas d'image o\u00f9 dessiner", "M\u00e9moire insuffisante pour l'animation",
      "M\u00e9moire insuffisante pour la table des particules", "Impossible d'ouvrir timer.device v0",
      "Impossible d'allouer l'image hors \u00e9cran", "Impossible de lier le contexte GL \u00e0 l'image hors \u00e9cran"}},
    {"es_ES.UTF-8", true,
     {"No se pudo crear un contexto GL", "No se indic\u00f3 ning\u00fan destino de dibujo",
      "El destino de dibujo no tiene una imagen en la que dibujar", "No hay memoria suficiente para la animaci\u00f3n",
      "No hay memoria suficiente para la tabla de part\u00edculas", "No se pudo abrir timer.device v0",
      "No se pudo reservar la imagen fuera de pantalla",
      "No se pudo vincular el contexto GL a la imagen fuera de pantalla"}},
    {"it_IT.UTF-8", true,
     {"Impossibile creare un contesto GL", "Non \u00e8 stata indicata alcuna destinazione di disegno",
      "La destinazione di disegno non ha un'immagine in cui disegnare", "Memoria insufficiente per l'animazione",
      "Memoria insufficiente per la tabella delle particelle", "Impossibile aprire timer.device v0",
      "Impossibile allocare l'immagine fuori schermo",
      "Impossibile collegare il contesto GL all'immagine fuori schermo"}},
    {"nl_NL.UTF-8", true,
     {"Kan geen GL-context aanmaken", "Er is geen tekendoel opgegeven",
      "Het tekendoel heeft geen afbeelding om in te tekenen", "Onvoldoende geheugen voor de animatie",
      "Onvoldoende geheugen voor de deeltjestabel", "Kan timer.device v0 niet openen",
      "Kan de afbeelding buiten beeld niet toewijzen",
      "Kan de GL-context niet aan de afbeelding buiten beeld koppelen"}},
    {"pl_PL.UTF-8", true,
     {"Nie mo\u017cna utworzy\u0107 kontekstu GL", "Nie podano celu rysowania",
      "Cel rysowania nie ma obrazu, w kt\u00f3rym mo\u017cna rysowa\u0107", "Za ma\u0142o pami\u0119ci na animacj\u0119",
      "Za ma\u0142o pami\u0119ci na tablic\u0119 cz\u0105stek", "Nie mo\u017cna otworzy\u0107 timer.device v0",
      "Nie mo\u017cna przydzieli\u0107 obrazu poza ekranem",
      "Nie mo\u017cna powi\u0105za\u0107 kontekstu GL z obrazem poza ekranem"}},
};
// clang-format on

sys::SystemOptions Virtual() {
    sys::SystemOptions options;
    options.virtualTime = true;
    return options;
}

// The reports of every failure, in the order of kFailures, for the module at `path`.
std::vector<std::string> ReportsOf(const std::string& path) {
    // Declared before gl, which is built on its ledger and so must be destroyed first. One system
    // and one loaded module serve all the failures of a call.
    sys::System system{Virtual()};
    softgl::SoftGL gl{&system.ledger()};
    system.SetGL(&gl);
    std::vector<std::string> reports;
    std::string error;
    Library* pub = system.LoadLibraryFile(path, &error);
    EXPECT_NE(pub, nullptr) << error;
    // A function that returns a value can't use ASSERT_NE, so it hands back an empty list; the
    // size check in the calling test then stops before a report is read.
    if (!pub) return reports;
    Library* base = system.exec()->OpenLibrary(pub->name, 0);
    EXPECT_NE(base, nullptr);
    for (const Failure& failure : kFailures) {
        // A new target for each failure, because two of the arrangements damage it: one turns its
        // first tag into TAG_IGNORE, another sets its rastPort to zero.
        HostTarget target;
        EXPECT_TRUE(MakeTarget(system, 64, 48, true, nullptr, {}, target, &error)) << error;
        // Taken once the target exists, so what the target holds counts on both sides of the
        // comparison below, and a difference points to something the failed creation took and did
        // not give back.
        const std::string before = system.ledger().summary();
        // The result is dropped: this clears out earlier reports, so that the one taken after the
        // creation is about this failure.
        system.TakeReport();
        // Must come after MakeTarget and right before the creation. FailNth(9) counts
        // acquisitions, so one made in between would shift the failure to another step and so to
        // another text.
        failure.arrange(system, target);
        EXPECT_EQ(BlankerVectorsOf(base)->CreateInstance(base, target.tags), nullptr) << failure.what;
        // Cleared before the next turn, since a FailEvery left in force would also reach the next
        // target and creation.
        system.ledger().ClearFaults();
        EXPECT_EQ(system.ledger().summary(), before) << failure.what;
        // Reached even when a check above failed, as those are EXPECTs, so reports keeps one entry
        // per failure and its indexes match kFailures.
        reports.push_back(system.TakeReport());
        FreeTarget(system, target);
    }
    // The opening is given back before the library is unloaded. With that done and the targets
    // freed, the ledger must be empty outright, not just equal to an earlier summary.
    system.exec()->CloseLibrary(base);
    EXPECT_TRUE(system.UnloadLibrary(pub));
    EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    return reports;
}

TEST(FailureReports, ComeInTheUsersLanguage) {
    ScratchFolder alone;
    std::filesystem::copy_file(LUMITRAIL_MODULE_FILE, alone.path / "Lumitrail.btd");
    for (const Language& language : kLanguages) {
        // Set before ReportsOf loads the module, and held until the row is done.
        ScopedLanguage scoped(language.lang);
        const std::vector<std::string> reports =
            ReportsOf(language.withCatalogs ? LUMITRAIL_MODULE_FILE : (alone.path / "Lumitrail.btd").string());
        ASSERT_EQ(reports.size(), kFailureCount) << language.lang;
        for (size_t k = 0; k < kFailureCount; ++k)
            EXPECT_EQ(reports[k], language.reports[k])
                << language.lang << (language.withCatalogs ? "" : " without catalogs") << ": " << kFailures[k].what;
    }
}

// A catalog whose failure texts are broken in every way a text can be: each broken
// one gives way to English, the others are used.
TEST(FailureReports, BrokenTranslationsGiveWayToEnglish) {
    ScopedLanguage scoped("de_DE.UTF-8");
    ScratchFolder folder;
    std::filesystem::copy_file(LUMITRAIL_MODULE_FILE, folder.path / "Lumitrail.btd");
    // Texts 84 to 88 are the broken ones, while 1, 89 and 90 are sound; 91 and -1 belong to none
    // of the failures and must not disturb the others.
    folder.Write("catalogs/deutsch/Lumitrail_btd.catalog",
                 WriteCatalog({"$VER: Lumitrail_btd.catalog 1.1 (21.12.26)",
                               "deutsch",
                               106,
                               {
                                   {1, "%s v%ld konnte nicht geöffnet werden"},
                                   {84, "Kein GL-Kontext f\xC3\xBCr %s"},  // a conversion English lacks
                                   {85, std::string(201, 'x')},
                                   {86, "Das Zeichenziel \033[1mhat kein Bild"},
                                   {87, "Nicht genug Speicher (100 %)"},              // a lone percent sign in a format
                                   {88, "Nicht genug Speicher f\xFCr die Partikel"},  // ISO-8859-1 in UTF-8
                                   {89, "Das Offscreen-Bild konnte nicht angelegt werden"},
                                   {90, "Der GL-Kontext konnte nicht gebunden werden"},
                                   {91, "Kein Text hat diese Nummer"},
                                   {-1, "Keiner fragt danach"},
                               }}));
    const std::vector<std::string> reports = ReportsOf((folder.path / "Lumitrail.btd").string());
    // The first five answer catalog texts 84 to 88 and so are English. The sixth is text 1 with
    // its conversions filled in: %s becomes timer.device and %ld becomes 0. The last two are texts
    // 89 and 90 as written.
    const char* const expected[kFailureCount] = {
        "Could not create a GL context",
        "No drawing target was given",
        "The drawing target has no picture to draw into",
        "Not enough memory for the animation",
        "Not enough memory for the particle table",
        "timer.device v0 konnte nicht ge\u00f6ffnet werden",
        "Das Offscreen-Bild konnte nicht angelegt werden",
        "Der GL-Kontext konnte nicht gebunden werden",
    };
    ASSERT_EQ(reports.size(), kFailureCount);
    for (size_t k = 0; k < kFailureCount; ++k) EXPECT_EQ(reports[k], expected[k]) << kFailures[k].what;
}

}  // namespace
