#pragma once

#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;

namespace quillet {

class AppModel;
class BringThemOver;
class Sleeping;
class Spinner;

// The share row (send our link by mail, copy the message), and the code card
// opened by "on a call? read them six digits". Full or compact.
class BringThemOverView : public QWidget {
    Q_OBJECT
public:
    BringThemOverView(AppModel &model, bool isCompact, std::shared_ptr<Sleeping> sleeper,
                      QWidget *parent = nullptr);

    BringThemOver &state() const { return *m_state; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    AppModel &m_model;
    bool m_compact;
    BringThemOver *m_state;
    Spinner *m_linkSpinner;
    QWidget *m_shareRow;
    QAbstractButton *m_share;
    QAbstractButton *m_copy;
    QAbstractButton *m_openCode;
    QWidget *m_codeCard;
    QLabel *m_code;
    QWidget *m_codeCaption;
    QAbstractButton *m_newCode;
    Spinner *m_codeSpinner;
};

} // namespace quillet
