#pragma once

#include <QMetaObject>
#include <QPoint>
#include <QString>

#include "MzFramelessDialog.h"
#include "MzVideoCompressParamInfo.h"
#include "MzVideoStreamInfo.h"
#include "ui_VideoCompressParmDialog.h"

class QButtonGroup;

// The modal compression settings dialog: easy mode with three presets, multiple mode with a slider
// for the target multiple, custom mode with explicit encoder parameters, plus codec, container and
// output folder. It only collects choices; the caller reads the fields below after Accepted.
//
// File mode (setSource) is for one source video: the slider offers up to the largest multiple that
// makes sense for the file and previews the output size. Edit mode (setParams) edits the video
// page's standing settings with the fixed range 2 to 18.
class VideoCompressParmDialog : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit VideoCompressParmDialog(QWidget *parent = nullptr);
    ~VideoCompressParmDialog() override;

    void setDialogType(bool editMode);
    void setParams(int compressType, int compressModel, float compressTimes, MzVideoCompressParamInfo params,
                   bool outputMp4, QString outDir, bool outToSourceDir);
    void setSource(QString path, MzVideoStreamInfo info);

    // Largest sensible multiple: source size over the smallest output when the video is taken down
    // to the floor bit rate (100 kbps below 2560 kbps, else 500 kbps), and at least 2.
    static float calcMaxMultiple(float sizeMB, float durationSec, float bitRateKbps);

    // Results, valid after QDialog::Accepted.
    int compressType = 0;  // 0 easy, 1 multiple, -1 custom
    int compressModel = 1; // 0 size first, 1 balanced, 2 quality first
    float compressTimes = 4.0f;
    int rateControlType = 2; // 0 CBR, 1 VBR, 2 CQP
    bool outputMp4 = true;
    QString outDir;
    bool outToSourceDir = true;
    MzVideoCompressParamInfo paramInfo;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void initUi();
    void initConnections();
    void refreshUi();
    void showMode(int type);
    void refreshSlider();
    void placeBubble(float multiple);
    void onOutputIndexChanged(int index);
    void chooseOutputDir();
    void onOkClicked();
    void warn(const QString &text);

    QPoint dragOffset;
    Ui_VideoCompressParmDialogClass ui;
    QButtonGroup *presetGroup = nullptr;
    QButtonGroup *modeGroup = nullptr;
    QButtonGroup *rateControlGroup = nullptr;
    bool isEditMode = false;
    QString sourcePath;
    MzVideoStreamInfo streamInfo;
    float sliderScale = 10.0f;
    QMetaObject::Connection sliderConnection;
};
