/*
 * Installs Qt's own translations, opens a file picker and checks that its buttons and three field
 * labels hold Chinese text. At the end the translator is taken out again, so tests running later
 * in the same process see Qt's source texts.
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>

#include "MzTranslationLoader.h"
#include "TempWorkDir.h"

namespace {

bool hasChinese(const QString &text)
{
    // One character from U+4E00 to U+9FFF is enough, so "打开(&O)" passes; an empty text fails,
    // because any_of over nothing is false.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

} // namespace

// The file picker the video page opens speaks the program's language once Qt's translations are in.
TEST(QtTranslationTest, FilePickerButtonsAndLabelsAreChinese)
{
    TempWorkDir work;
    QTranslator *translator = MzTranslationLoader::installQtTranslations();
    ASSERT_NE(translator, nullptr) << MzTranslationLoader::searchFolders().join(", ").toStdString();

    QFileDialog dialog(nullptr, QStringLiteral("导入视频文件"), work.path());
    // A native picker is drawn outside Qt and would leave no child widgets to find below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.show();
    const auto *buttons = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    const QList<QAbstractButton *> all = buttons->buttons();
    ASSERT_FALSE(all.isEmpty());
    for (const QAbstractButton *button : all)
        EXPECT_TRUE(hasChinese(button->text())) << button->text().toStdString();
    for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(hasChinese(label->text())) << name << " " << label->text().toStdString();
    }
    dialog.close();

    QCoreApplication::removeTranslator(translator);
    delete translator;
    // With the translator gone, tr() falls back to its source text.
    EXPECT_EQ(QFileDialog::tr("Look in:"), QStringLiteral("Look in:"));
}
