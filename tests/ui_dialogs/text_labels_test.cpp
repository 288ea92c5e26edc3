/*
 * Builds widgets by hand, lets ApplyTextLabels word them in French, and compares each text with
 * the expected one. SetControlId ties a widget to its entry in the language file, and the section
 * set in the record picks the language. A second test reads the language file directly, so a text
 * lost from either language is found without opening a dialog.
 */
#include "dialog_fixture.h"

#include "platform/profile.h"
#include "ui/dialogs/control_id.h"
#include "ui/dialogs/text_labels.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

class TextLabels : public testing::DialogTest {};

TEST_F(TextLabels, EveryButtonGroupAndLabelTakesItsTextEvenWhenEmpty) {
    // 40C is the French section, so the expected texts below are French ones; the other test also
    // reads 409, the English one.
    record().LanguageSection = "40C";
    QWidget dialog;
    auto* group = new QGroupBox(QStringLiteral("placeholder"), &dialog);
    SetControlId(group, 1104);
    auto* check = new QCheckBox(QStringLiteral("placeholder"), group);
    SetControlId(check, 1134);
    auto* radio = new QRadioButton(QStringLiteral("placeholder"), group);
    SetControlId(radio, 1121);
    auto* push = new QPushButton(QStringLiteral("placeholder"), &dialog);
    SetControlId(push, 2);
    auto* label = new QLabel(QStringLiteral("placeholder"), &dialog);
    SetControlId(label, 1101);
    auto* missing = new QPushButton(QStringLiteral("placeholder"), &dialog);
    // An identifier without a text: the button must end up empty rather than keep its placeholder.
    SetControlId(missing, 4242);
    auto* edit = new QLineEdit(QStringLiteral("kept"), &dialog);
    // Shares 1101 with the label above, which shows that the kind of widget counts and not just
    // its identifier: typed input must survive.
    SetControlId(edit, 1101);
    auto* plain = new QLabel(QStringLiteral("no identifier"), &dialog);

    ApplyTextLabels(&dialog);

    EXPECT_EQ(group->title().toStdString(), "Filtres d'affichage");
    EXPECT_EQ(check->text().toStdString(), "Aperçu de l'image");
    EXPECT_EQ(radio->text().toStdString(), "T1");
    EXPECT_EQ(push->text().toStdString(), "Annuler");
    EXPECT_EQ(label->text().toStdString(), "Dossier des images :");
    EXPECT_EQ(missing->text().toStdString(), "");
    EXPECT_EQ(edit->text().toStdString(), "kept");
    EXPECT_EQ(plain->text().toStdString(), "no identifier");
}

// Every identifier the parameters and sensor choice dialogs label has an English and a
// French text (1140 is the status panel, deliberately empty).
TEST_F(TextLabels, TheLanguageFileHasEveryDialogTextInEnglishAndFrench) {
    const int ids[] = {1,    2,    960,  961,  962,  963,  1100, 1101,  1103,  1104,  1105,
                       1107, 1108, 1110, 1111, 1113, 1114, 1116, 1120,  1121,  1122,  1123,
                       1125, 1127, 1129, 1131, 1132, 1133, 1134, 25200, 25201, 25202, 25203};
    for (const char* section : {"409", "40C"}) {
        for (int id : ids) {
            const auto text =
                profile::ReadString((prog_ / "Orvane.TXT").string(), section, std::to_string(id));
            // An expectation rather than an assertion, so one run names every missing text by
            // section and identifier.
            EXPECT_TRUE(text && !text->empty()) << section << " " << id;
        }
    }
}

} // namespace
} // namespace orvane
