#pragma once

#include <QMainWindow>

class Ui_MainWindow;

// Holds one player's render widget as its central widget.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    Ui_MainWindow *ui;
};
