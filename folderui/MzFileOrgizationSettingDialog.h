#pragma once

#include <QPoint>
#include <QString>

#include "MzAutoOrganziationCmpParamInfo.h"
#include "MzFramelessDialog.h"
#include "ui_MzFileOrgizationSettingDialog.h"

class QButtonGroup;
class QCheckBox;

// How one watched folder's files are compressed: file types, mode, encoder, output formats and
// whether the results replace the sources or go to an output folder. Edits a private copy of the
// record; the caller takes it back only after Accepted.
class MzFileOrgizationSettingDialog : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit MzFileOrgizationSettingDialog(QWidget *parent = nullptr);
    ~MzFileOrgizationSettingDialog() override;

    void setCompressParamInfo(MzAutoOrganziationCmpParamInfo paramInfo);
    MzAutoOrganziationCmpParamInfo getCompressParamInfo() const;

    // Why the file system would refuse path as an output folder, or "" when it can serve as one.
    static QString outputPathProblem(const QString &path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void initUi();
    void initConnect();
    void updateUi();
    void onOkBtnClicked();
    void onVideoCheckStateChanged(int state);
    void onImgCheckStateChanged(int state);
    void onCoverBtnToggled();
    void onSelectDirBtnClicked();
    // The at-least-one rule: box was unticked while other is unticked too.
    void keepOneFileType(QCheckBox *box, const QCheckBox *other, int state);
    void warn(const QString &text);

    QPoint dragPosition;
    MzAutoOrganziationCmpParamInfo paramInfo;
    QButtonGroup *modeGroup = nullptr;
    Ui_MzFileOrgizationSettingDialogClass ui;
};
