// The panel's construction: fields, the widget grid and the start-up report.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/folder_comparison.h"
#include "capture/CaptureWorker.h"
#include "capture/folder_lock.h"
#include "files/output_naming.h"
#include "scan/ScanWorker.h"
#include "ui/DisplayRowDelegate.h"
#include "ui/MiddleElidedLabel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include <functional>
#include <utility>

KelvaneCaptureFrame::KelvaneCaptureFrame(QWidget *parent, DesktopOperations &desktop)
    : QWidget(parent), tr_mgr(), app_base_dir(get_app_base_dir()), save_dir(), html_dir_value(),
      wait_seconds_value(QStringLiteral("6")), include_ext_value(true), enter_after_value(true),
      desktop_(desktop), flags_(desktop.capabilities())
{
    setObjectName(QStringLiteral("KelvaneCaptureFrame"));
    _build_ui();
    retranslate_ui();
    log(tr_mgr.get(QStringLiteral("msg_welcome")));
    _check_dependencies();
}

namespace {

QPushButton *make_button(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QLabel *make_label(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Hands a widget's events to the panel first: drops on the folder field and
// the list, enabled changes of the buttons whose tooltips say why.
class EventHook : public QObject
{
public:
    EventHook(QWidget *target, std::function<bool(QEvent *)> handler)
        : QObject(target), handler_(std::move(handler))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return handler_(event); }

private:
    std::function<bool(QEvent *)> handler_;
};

} // namespace

void KelvaneCaptureFrame::_build_ui()
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(10);

    // Row 0: language caption, combo, stretch, help.
    auto *top_bar = new QHBoxLayout;
    lang_combo = new QComboBox(this);
    lang_combo->setObjectName(QStringLiteral("lang_combo"));
    for (const auto &[code, display_name] : tr_mgr.languages)
        lang_combo->addItem(display_name, code);
    // Connected only once filled, so filling never switches the language.
    connect(lang_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &KelvaneCaptureFrame::on_language_changed);
    auto *lang_label = make_label(this, "lang_label");
    lang_label->setText(QStringLiteral("Language/语言:"));
    help_btn = make_button(this, "help_btn");
    connect(help_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::show_help);
    top_bar->addWidget(lang_label);
    top_bar->addWidget(lang_combo);
    top_bar->addStretch();
    top_bar->addWidget(help_btn);
    grid->addLayout(top_bar, 0, 0, 1, 4);

    // Row 1: output folder.
    // A folder deep in the file system must not widen the window beyond
    // the screen: the label shows the path elided, whole in its tooltip.
    save_dir_label = new MiddleElidedLabel(this);
    save_dir_label->setObjectName(QStringLiteral("save_dir_label"));
    grid->addWidget(save_dir_label, 1, 0, 1, 2);
    continue_dir_btn = make_button(this, "continue_dir_btn");
    connect(continue_dir_btn, &QPushButton::clicked, this,
            &KelvaneCaptureFrame::choose_folder_to_continue);
    compare_btn = make_button(this, "compare_btn");
    connect(compare_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::choose_baseline);
    auto *folder_buttons = new QHBoxLayout;
    folder_buttons->addWidget(continue_dir_btn);
    folder_buttons->addWidget(compare_btn);
    grid->addLayout(folder_buttons, 1, 2, 1, 1);
    create_dir_btn = make_button(this, "create_dir_btn");
    connect(create_dir_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::create_save_dir);
    grid->addWidget(create_dir_btn, 1, 3, 1, 1);

    // Row 2: display folder.
    lbl_html_dir = make_label(this, "lbl_html_dir");
    grid->addWidget(lbl_html_dir, 2, 0, 1, 1);
    html_dir_edit = new QLineEdit(this);
    html_dir_edit->setObjectName(QStringLiteral("html_dir_edit"));
    html_dir_edit->setText(html_dir_value);
    html_dir_edit->setPlaceholderText(QStringLiteral("e.g. C:\\Dravik\\Displays"));
    grid->addWidget(html_dir_edit, 2, 1, 1, 1);
    // Enter in the field and a folder dropped on it do what Rescan does.
    connect(html_dir_edit, &QLineEdit::returnPressed, this, [this] { refresh_html_list(); });
    new EventHook(html_dir_edit, [this](QEvent *event) { return _folder_drop_event(event); });
    refresh_btn = make_button(this, "refresh_btn");
    connect(refresh_btn, &QPushButton::clicked, this, [this] { refresh_html_list(); });
    grid->addWidget(refresh_btn, 2, 2, 1, 1);
    open_dir_btn = make_button(this, "open_dir_btn");
    open_dir_btn->setEnabled(false);
    connect(open_dir_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::_open_save_dir);
    grid->addWidget(open_dir_btn, 2, 3, 1, 1);

    // Row 3: the display list.
    html_listbox = new QListWidget(this);
    html_listbox->setObjectName(QStringLiteral("html_listbox"));
    html_listbox->setAlternatingRowColors(true);
    // Each row is measured on its own, so a long display name is shown whole
    // and the list scrolls sideways to it (uniform sizes would give every row
    // the first row's width and cut the rest with "...").
    html_listbox->setUniformItemSizes(false);
    html_listbox->setItemDelegate(new DisplayRowDelegate(html_listbox));
    html_listbox->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A list's drops arrive at its viewport.
    html_listbox->setAcceptDrops(true);
    html_listbox->viewport()->setAcceptDrops(true);
    new EventHook(html_listbox->viewport(),
                  [this](QEvent *event) { return _folder_drop_event(event); });
    grid->addWidget(html_listbox, 3, 0, 1, 4);

    // Row 4: interval and lock.
    auto *setting_layout = new QHBoxLayout;
    lbl_interval = make_label(this, "lbl_interval");
    wait_seconds_edit = new QLineEdit(this);
    wait_seconds_edit->setObjectName(QStringLiteral("wait_seconds_edit"));
    wait_seconds_edit->setText(wait_seconds_value);
    wait_seconds_edit->setFixedWidth(50);
    capture_when_still_check = new QCheckBox(this);
    capture_when_still_check->setObjectName(QStringLiteral("capture_when_still_check"));
    capture_when_still_check->setChecked(capture_when_still_value);
    lock_pos_label = make_label(this, "lock_pos_label");
    lock_btn = make_button(this, "lock_btn");
    connect(lock_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::auto_lock_command_box);
    setting_layout->addWidget(lbl_interval);
    setting_layout->addWidget(wait_seconds_edit);
    setting_layout->addWidget(capture_when_still_check);
    setting_layout->addSpacing(20);
    setting_layout->addWidget(lock_pos_label);
    setting_layout->addWidget(lock_btn);
    setting_layout->addStretch();
    grid->addLayout(setting_layout, 4, 0, 1, 4);

    // Row 5: the run buttons, all in one bold font that no other widget uses.
    QFont run_font(QStringLiteral("Segoe UI"), 11);
    run_font.setBold(true);
    auto *btn_layout = new QHBoxLayout;
    grid->addLayout(btn_layout, 5, 0, 1, 4);
    start_btn = make_button(this, "start_btn");
    start_btn->setFont(run_font);
    connect(start_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::start_full_sequence);
    btn_layout->addWidget(start_btn);
    pause_btn = make_button(this, "pause_btn");
    pause_btn->setFont(run_font);
    pause_btn->setEnabled(false);
    connect(pause_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::pause_action);
    btn_layout->addWidget(pause_btn);
    resume_btn = make_button(this, "resume_btn");
    resume_btn->setFont(run_font);
    resume_btn->setEnabled(false);
    resume_btn->setVisible(false);
    connect(resume_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::resume_action);
    btn_layout->addWidget(resume_btn);
    stop_btn = make_button(this, "stop_btn");
    stop_btn->setFont(run_font);
    stop_btn->setEnabled(false);
    connect(stop_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::stop_autotune_action);
    btn_layout->addWidget(stop_btn);
    redo_btn = make_button(this, "redo_btn");
    redo_btn->setFont(run_font);
    redo_btn->setEnabled(false);
    connect(redo_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::redo_failed_and_flagged);
    btn_layout->addWidget(redo_btn);

    // Row 6: progress; row 7: the batch's status line.
    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setValue(0);
    progress_bar->setTextVisible(true);
    grid->addWidget(progress_bar, 6, 0, 1, 4);
    // Under the bar, in the same row: where the batch is, the time left and
    // the hotkeys; beside it the review sheet of the last batch.
    auto *status_row = new QHBoxLayout;
    batch_status_label = make_label(this, "batch_status_label");
    open_sheet_btn = make_button(this, "open_sheet_btn");
    open_sheet_btn->setEnabled(false);
    connect(open_sheet_btn, &QPushButton::clicked, this, &KelvaneCaptureFrame::_open_review_sheet);
    status_row->addWidget(batch_status_label, 1);
    status_row->addWidget(open_sheet_btn);
    grid->addLayout(status_row, 7, 0, 1, 4);

    // Row 8: the log.
    log_list = new QListWidget(this);
    log_list->setObjectName(QStringLiteral("log_list"));
    // A batch of hours writes tens of thousands of lines; uniform rows keep
    // each new line at constant cost instead of re-measuring the whole log.
    log_list->setUniformItemSizes(true);
    // Lines are selected and copied (Ctrl+C or the context menu) to pass on.
    log_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *copy_action = new QAction(log_list);
    copy_action->setObjectName(QStringLiteral("log_copy_action"));
    copy_action->setShortcut(QKeySequence::Copy);
    // The menu shows the shortcut of its own; the item also needs a word.
    copy_action->setShortcutVisibleInContextMenu(true);
    copy_action->setShortcutContext(Qt::WidgetShortcut);
    connect(copy_action, &QAction::triggered, this, &KelvaneCaptureFrame::_copy_log_selection);
    log_list->addAction(copy_action);
    log_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid->addWidget(log_list, 8, 0, 1, 4);
    // The list and the log share what the window grows by.
    grid->setRowStretch(3, 3);
    grid->setRowStretch(8, 2);

    // Row 9: footer.
    copyright_label = make_label(this, "copyright_label");
    copyright_label->setAlignment(Qt::AlignCenter);
    grid->addWidget(copyright_label, 9, 0, 1, 4);

    // Labels name their fields (for the keyboard and for screen readers),
    // and the main actions have keys of their own.
    lang_label->setBuddy(lang_combo);
    lbl_html_dir->setBuddy(html_dir_edit);
    lbl_interval->setBuddy(wait_seconds_edit);
    const std::pair<QPushButton *, const char *> keys[] = {
        {start_btn, "Alt+S"}, {pause_btn, "Alt+P"},     {resume_btn, "Alt+P"},
        {stop_btn, "Alt+T"},  {lock_btn, "Alt+L"},      {refresh_btn, "Alt+R"},
        {help_btn, "F1"},     {create_dir_btn, "Alt+C"}};
    for (const auto &[button, key] : keys) {
        auto *shortcut = new QShortcut(QKeySequence(QLatin1String(key)), this);
        // Pause and Resume share a key: the one shown takes it.
        connect(shortcut, &QShortcut::activated, button, [button = button] {
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
        button->setProperty(SHORTCUT_PROPERTY, QLatin1String(key));
    }
    // A disabled Redo, review sheet or Open Dir says why in its tooltip.
    for (QPushButton *button : {redo_btn, open_sheet_btn, open_dir_btn}) {
        new EventHook(button, [this](QEvent *event) {
            if (event->type() == QEvent::EnabledChange)
                _update_tooltips();
            return false;
        });
    }

    _apply_palette_styles();
}

void KelvaneCaptureFrame::_check_dependencies()
{
    QStringList missing;
    if (!flags_.WIN32_AVAILABLE)
        missing << QStringLiteral("Win32");
    if (!flags_.CAPTURE_AVAILABLE)
        missing << QStringLiteral("Screen capture");
    if (!flags_.PROCESS_LIST_AVAILABLE)
        missing << QStringLiteral("Process list");
    if (!flags_.UIA_AVAILABLE)
        log(QStringLiteral("Warning: %1 not found, using fallback mode.")
                .arg(QStringLiteral("UI Automation")));
    if (!missing.isEmpty()) {
        log(QStringLiteral("Error: Missing dependencies: %1")
                .arg(missing.join(QStringLiteral(", "))));
        start_btn->setEnabled(false);
    }
}
