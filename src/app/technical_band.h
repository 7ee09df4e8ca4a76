#pragma once
// The technical alarm band across the top of the main screen: one line per active technical
// condition, red where patients are not being watched (their condition sounds the alarm), amber
// otherwise; each with when it started and, while it sounds, an "Acknowledge" button that silences
// that condition only. "Acknowledge all" silences every one. An acknowledged condition stays shown
// until its cause is gone. With more lines than kCollapsedLines the band shows the most urgent ones
// and a button for the rest; the whole list then scrolls within the height the page allows. It
// takes no room when there is nothing to show: the page lays the grid out below it.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/technical_conditions.h"
#endif

#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pulsa {

class TechnicalBand : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedLines = 3;
    static constexpr int kLineHeight = 40;
    static constexpr int kSpacing = 4;
    static constexpr int kMargin = 8;
    static constexpr QRgb kRed = 0xFFCD212A;
    static constexpr QRgb kAmber = 0xFFFFB300;

    // The conditions outlive the band.
    explicit TechnicalBand(TechnicalConditions& conditions, QWidget* parent = nullptr);
    ~TechnicalBand() override;

    // The height the band needs at most `limit` high (0 when there is nothing to show).
    int bandHeight(int limit) const;
    bool isExpanded() const { return m_expanded; }

    // The conditions in the order shown (the most urgent first), the shown ones first.
    const std::vector<TechnicalCondition>& conditions() const { return m_shown; }
    // The line of each shown condition, in order.
    QList<QWidget*> lines() const;
    // The text of each shown line.
    QStringList lineTexts() const;
    // The acknowledge button of a shown condition, or null (none while it does not sound).
    QPushButton* acknowledgeButton(std::uint64_t conditionId) const;
    QPushButton* acknowledgeAllButton() const { return m_acknowledgeAll; }
    QPushButton* showAllButton() const { return m_showAll; }

signals:
    // The lines changed: the page lays itself out again.
    void contentChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void onConditions(const std::vector<TechnicalCondition>& active);
    void rebuild();
    int linesHeight(int count) const;
    int footerHeight() const;

    TechnicalConditions& m_conditions;
    std::vector<TechnicalCondition> m_all;  // sorted, most urgent first
    std::vector<TechnicalCondition> m_shown;
    bool m_expanded = false;
    QScrollArea* m_scroll;
    QWidget* m_linesHost;
    QVBoxLayout* m_linesLayout;
    QWidget* m_footer;
    QPushButton* m_showAll;
    QPushButton* m_acknowledgeAll;
    Subscription m_subscription;
};

}  // namespace pulsa
