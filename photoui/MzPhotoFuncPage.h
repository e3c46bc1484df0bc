#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "MzPhotoInfo.h"
#include "ui_MzPhotoFuncPage.h"

class MzPhotoOutPathCombo;
class MzPhotoResourceItem;
class QListWidgetItem;

namespace dq {
class MzPhotoListModel;
}

// The photo page: the photo-page jobs of the photo engine as one card per photo, page by page, with
// adding by dialog or drop, a name search, selection, delete and batch start with the page's output
// settings. Every list it shows is asked of the engine; the page keeps no photo data and writes no
// file of its own.
class MzPhotoFuncPage : public QWidget
{
    Q_OBJECT
public:
    explicit MzPhotoFuncPage(QWidget *parent = nullptr);

    // Kept once; later calls are ignored.
    void setPhotoListModel(dq::MzPhotoListModel *model);

    // "1.5MB 4000*3000", "1023KB 4000*3000", "500B 4000*3000".
    static QString photoSizeText(qint64 size, int width, int height);

signals:
    void sig_toastMsg(QString msg, int dur);
    void sig_textMsg(QString msg);

public slots:
    void onSingleDisplayOpen(dq::MzPhotoInfo info);
    void onCompareDisplayOpen(dq::MzPhotoInfo info);
    void onBatchCompressStart();
    void OnCompressStatusChanged(dq::MzPhotoInfo info);
    void OnCompressDataChanged();
    void OnGenerateThumbFinished(dq::MzPhotoInfo info);
    void OnAddPhotos();
    void OnAddPhotoFiles(QStringList files);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initUi();
    void initConnect();
    void addPhotoItem(const dq::MzPhotoInfo &info, bool selected);
    void refreshPhotoList(bool regenerateThumbs, bool clearCache);
    void updatePageInfo();
    void updateSelectState();
    void updateChooseInfo(bool selected, int count, int filtered);
    void selectAll(bool select);
    QStringList getSelectedGuids() const;
    QList<dq::MzPhotoInfo> getSelectedPhotos() const;
    void setOutputConfig(const QString &outpath, const QString &outsuffix, int simplemode);
    QString searchFilter() const;
    MzPhotoResourceItem *cardAt(int row) const;
    // The row of the card that shows the photo, or -1.
    int rowOf(const QString &guid) const;
    MzPhotoResourceItem *cardOf(const QString &guid) const;

    void deleteSelected();
    void onSearchEditingFinished();
    void onSearchTextChanged(const QString &text);
    void onSelectAllClicked();
    void onItemClicked();
    void onPageChanged(int page, int pageSize);
    void openOutputSettings();
    void onCompressPhotoConfig(const QString &outpath, const QString &outsuffix, int simplemode);
    void openOutPath();
    void onReCompress(dq::MzPhotoInfo info);

    Ui_MzPhotoFuncPageClass ui;
    QString lastImportDir;
    bool isSearching = false;
    int currentPage = 1;
    int pageSize = 10;
    dq::MzPhotoListModel *photoListModel = nullptr;
    int simplemode = 1;
    QString outsuffix = QStringLiteral("jpg");
    // The folder choice of comboBox_path: the custom folder and whether results go beside each source.
    MzPhotoOutPathCombo *pathCombo = nullptr;
};
