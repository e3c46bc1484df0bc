#pragma once

#include <QString>

#include "MzFramelessDialog.h"

class QTimer;
namespace Ui {
class MessageBox;
}

// The program's one modal message and confirmation box.
class MyMessageBox : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit MyMessageBox(QWidget *parent = nullptr);
    ~MyMessageBox() override;

    void setWarnMessage(const QString &message);
    void setQuestionMessage(const QString &message);
    void setSubMessage(const QString &text);
    void setCheckBoxText(const QString &text);
    bool isChecked() const;
    void setWarnIconStyle(const QString &styleSheet);
    void setOkButton(const QString &text, bool countdown, int seconds, int fixedWidth);
    void setTitle(const QString &text);
    void setTipText(const QString &text);

    // Whether a message of this text wraps: wider than 360 px in MiSans Normal 16 px.
    static bool messageNeedsWrap(const QFont &labelFont, const QString &message);

private:
    void initStyle();
    void initConnect();
    void applyWrapRule(const QString &message);
    void updateCountdown();

    Ui::MessageBox *ui;
    QString m_tipText;
    int m_countdownSeconds = 0;
    bool m_countdown = false;
    QString m_okText;
    QTimer *m_countdownTimer = nullptr;
};
