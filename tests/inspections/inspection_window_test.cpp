// The Inspection window, offscreen, on a register in a temporary folder: its dialogs are
// answered by the test, the records come from a record book filled as a download fills it
// and the live reading from the test.

#include "inspections/inspection_window.h"
#include "inspections/results_model.h"
#include "records/record_book.h"
#include "register/inspection_register.h"
#include "register/results_csv.h"

#include "common/fake_dialogs.h"
#include "common/file_bytes.h"
#include "common/inspection_plan.h"
#include "common/pdf_text.h"
#include "common/printers.h"
#include "common/program_run.h"
#include "common/small_disk.h"
#include "common/wait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Action = InspectionWindow::Action;
using Field = InspectionWindow::Field;

class InspectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        planPath = dir.filePath(QStringLiteral("plan.csv"));
        QFile plan(planPath);
        ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
        plan.write(kSixPointPlan);
        plan.close();
        makeWindow(dir.filePath(QStringLiteral("register.sqlite")));
    }

    void makeWindow(const QString& location) {
        window.reset();
        inspectionRegister = std::make_unique<InspectionRegister>(location);
        window = std::make_unique<InspectionWindow>(
            *inspectionRegister, records, [this] { return live; }, dialogs);
    }

    // The six records, as a download that reached its end leaves them.
    void download() {
        records.startDownload();
        for (const RecordValue& record : kSixRecords)
            records.store({record.number, Reading::fromMeter(record.value, record.flags)});
        records.finishDownload();
    }

    void setText(Field field, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(window->field(field));
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        Q_EMIT edit->textEdited(text);
    }

    void setSite(const QString& name) {
        qobject_cast<QComboBox*>(window->field(Field::Site))->setEditText(name);
    }

    // The round as a user makes it: the plan, the header, the records taken.
    void fillRound() {
        dialogs.fileToOpen = planPath;
        window->loadPlan();
        setSite(QStringLiteral("Plant North"));
        setText(Field::Inspector, QStringLiteral("J. Smith"));
        setText(Field::DefaultLimit, QStringLiteral("3.5mA"));
        download();
        window->takeRecords();
    }

    // A column of the table as it shows it, in the order it shows it.
    QStringList column(int column) const {
        QStringList texts;
        const QAbstractItemModel* shown = window->table()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            texts.append(shown->index(row, column).data().toString());
        return texts;
    }

    // Edits a cell as the user does, through the table's model.
    bool edit(int row, int column, const QString& text) {
        QAbstractItemModel* shown = window->table()->model();
        return shown->setData(shown->index(row, column), text);
    }

    QTemporaryDir dir;
    QString planPath;
    RecordBook records;
    std::optional<Reading> live;
    FakeDialogs dialogs;
    std::unique_ptr<InspectionRegister> inspectionRegister;
    std::unique_ptr<InspectionWindow> window;
};

TEST_F(InspectionWindowTest, TakeCaptureEditSaveAndReopenReadOnly) {
    fillRound();
    EXPECT_EQ(column(ResultsModel::PointColumn),
              (QStringList{"DB1-C1", "DB1-C2", "DB1-C3", "PAT-001", "PAT-002", "PAT-003"}));
    EXPECT_EQ(column(ResultsModel::ReadingColumn),
              (QStringList{"2.00 mA AC", "9.00 mA AC", "9.01 mA AC", "OL mA AC", "3.40 mA AC",
                           "3.60 mA AC"}));
    EXPECT_EQ(column(ResultsModel::VerdictColumn),
              (QStringList{"pass", "pass", "fail", "fail", "pass", "fail"}));
    EXPECT_EQ(window->countsText(), "6 tested, 3 passed, 3 failed, 0 without verdict");
    EXPECT_TRUE(window->isModified());
    EXPECT_TRUE(window->statusText().startsWith("Not saved"));

    // Taking the records again neither loses nor doubles a row.
    window->takeRecords();
    EXPECT_EQ(window->table()->model()->rowCount(), 6);

    // No reading on show: it says so and adds nothing.
    window->capture();
    EXPECT_EQ(window->table()->model()->rowCount(), 6);
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_TRUE(dialogs.notices[0].startsWith("Capture: No reading is shown"));

    // F9 captures the reading shown, with its time, while the window is active.
    const QDateTime at(QDate(2026, 12, 13), QTime(10, 42, 13));
    live = Reading::fromMeter(95, 0x22, {at, 0});
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F9);
    ASSERT_EQ(window->table()->model()->rowCount(), 7);
    EXPECT_EQ(column(ResultsModel::NumberColumn).last(), "10:42:13");
    EXPECT_EQ(column(ResultsModel::ReadingColumn).last(), "0.95 mA AC");
    EXPECT_EQ(column(ResultsModel::LimitColumn).last(), "3.5mA");
    EXPECT_EQ(window->countsText(), "7 tested, 4 passed, 3 failed, 0 without verdict; 1 without "
                                    "a point");

    // A limit edited judges its row again at once; a limit that is none is refused.
    EXPECT_TRUE(edit(5, ResultsModel::LimitColumn, QStringLiteral("rcd30")));
    EXPECT_EQ(column(ResultsModel::VerdictColumn)[5], "pass");
    EXPECT_FALSE(edit(5, ResultsModel::LimitColumn, QStringLiteral("nine")));
    EXPECT_EQ(column(ResultsModel::LimitColumn)[5], "rcd30");
    EXPECT_EQ(window->countsText(), "7 tested, 5 passed, 2 failed, 0 without verdict; 1 without "
                                    "a point");
    // The verdicts are coloured: pass green, fail red, none grey.
    const QAbstractItemModel* shown = window->table()->model();
    EXPECT_EQ(shown->index(0, ResultsModel::VerdictColumn)
                  .data(Qt::ForegroundRole)
                  .value<QBrush>()
                  .color(),
              QColor(0x1b, 0x7f, 0x2a));
    EXPECT_EQ(shown->index(2, ResultsModel::VerdictColumn)
                  .data(Qt::ForegroundRole)
                  .value<QBrush>()
                  .color(),
              QColor(0xc0, 0x1c, 0x1c));
    EXPECT_FALSE(window->grab().isNull());

    // The capture is given a new point, which the site gains on save.
    EXPECT_TRUE(edit(6, ResultsModel::PointColumn, QStringLiteral("PAT-004")));
    EXPECT_TRUE(edit(6, ResultsModel::DescriptionColumn, QStringLiteral("Fridge")));
    EXPECT_TRUE(edit(6, ResultsModel::NoteColumn, QStringLiteral("behind the counter")));

    // The table sorts by a column, and back by the order the rows were taken in.
    window->table()->sortByColumn(ResultsModel::ReadingColumn, Qt::DescendingOrder);
    EXPECT_EQ(column(ResultsModel::PointColumn).first(), "PAT-001");
    window->table()->sortByColumn(-1, Qt::AscendingOrder);

    ASSERT_TRUE(window->save()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_FALSE(window->isModified());
    EXPECT_TRUE(window->windowTitle().startsWith("Inspection 1 — Plant North — saved"));
    EXPECT_TRUE(window->statusText().startsWith("Inspection 1, saved in the register: read-only"));
    EXPECT_FALSE(window->action(Action::Save)->isEnabled());
    EXPECT_FALSE(edit(0, ResultsModel::NoteColumn, QStringLiteral("changed")));

    const Inspection saved = *inspectionRegister->inspection(1);
    EXPECT_EQ(saved.inspector, "J. Smith");
    EXPECT_EQ(saved.results.size(), 7);
    EXPECT_EQ(saved.results[6].pointId, "PAT-004");
    EXPECT_EQ(findPoint(saved, QStringLiteral("PAT-004"))->description, "Fridge");
    EXPECT_EQ(inspectionRegister->points(QStringLiteral("Plant North"))->size(), 7);

    // Opened again from the register in a new window: read-only until Edit copy.
    makeWindow(inspectionRegister->location());
    dialogs.itemToChoose = 0;
    window->openInspection();
    ASSERT_EQ(dialogs.offeredItems.size(), 1);
    EXPECT_EQ(dialogs.offeredItems[0],
              QStringLiteral("1 · %1 · Plant North · J. Smith · 7 tested, 2 failed")
                  .arg(QDate::currentDate().toString(Qt::ISODate)));
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_EQ(column(ResultsModel::VerdictColumn),
              (QStringList{"pass", "pass", "fail", "fail", "pass", "pass", "pass"}));
    EXPECT_EQ(qobject_cast<QLineEdit*>(window->field(Field::Inspector))->text(), "J. Smith");
    EXPECT_FALSE(edit(0, ResultsModel::LimitColumn, QStringLiteral("1mA")));
    EXPECT_FALSE(window->action(Action::TakeRecords)->isEnabled());

    window->action(Action::EditCopy)->trigger();
    EXPECT_FALSE(window->isReadOnly());
    EXPECT_TRUE(window->isModified());
    EXPECT_EQ(window->statusText(), "A copy of inspection 1, not saved.");
    EXPECT_TRUE(edit(0, ResultsModel::LimitColumn, QStringLiteral("1mA")));
    EXPECT_EQ(column(ResultsModel::VerdictColumn)[0], "fail");
    ASSERT_TRUE(window->save());
    EXPECT_EQ(*inspectionRegister->findInspection(QStringLiteral("latest")), 2);
    // The first inspection is as it was.
    EXPECT_EQ(inspectionRegister->inspection(1)->results[0].limit, "rcd30");
}

// A saved inspection's fields refuse typing, and look it: they are drawn on the window's
// colour, not on the white of a field that takes typing. Edit copy makes them white again.
TEST_F(InspectionWindowTest, ASavedInspectionShowsItsFieldsReadOnly) {
    window->show();
    fillRound();
    setText(Field::Note, QStringLiteral("n"));
    const QColor white = window->palette().color(QPalette::Base);
    const QColor grey = window->palette().color(QPalette::Window);
    ASSERT_NE(white, grey);
    const Field fields[] = {Field::Address,        Field::Client, Field::Inspector,
                            Field::Instrument,     Field::Note,   Field::DefaultLimit,
                            Field::CalibrationDue, Field::Date};
    // The colour the field is drawn on, beside its text: a short text stays clear of it.
    const auto background = [&](Field field) {
        const QImage image = window->field(field)->grab().toImage();
        return image.pixelColor(image.width() * 2 / 3, image.height() / 2);
    };
    for (const Field field : fields) {
        SCOPED_TRACE(int(field));
        EXPECT_EQ(background(field).name(), white.name());
    }

    ASSERT_TRUE(window->save()) << dialogs.errors.join(u'\n').toStdString();
    for (const Field field : fields) {
        SCOPED_TRACE(int(field));
        EXPECT_EQ(background(field).name(), grey.name());
        EXPECT_TRUE(window->field(field)->isEnabled());
    }
    auto* inspector = qobject_cast<QLineEdit*>(window->field(Field::Inspector));
    inspector->setFocus();
    QTest::keyClicks(inspector, QStringLiteral("x"));
    EXPECT_EQ(inspector->text(), "J. Smith");

    window->action(Action::EditCopy)->trigger();
    for (const Field field : fields) {
        SCOPED_TRACE(int(field));
        EXPECT_EQ(background(field).name(), white.name());
    }
}

// A limit typed into a cell is taken only when --limit reads it: any other text is refused
// with the reason the command line gives, and the cell stays in editing until it is put right.
TEST_F(InspectionWindowTest, AJunkLimitTypedIntoACellIsRefusedAndStaysInEditing) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    fillRound();
    QTableView* table = window->table();
    const QModelIndex cell = table->model()->index(5, ResultsModel::LimitColumn);
    table->setCurrentIndex(cell);
    table->edit(cell);
    const QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(table->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("nine"));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(key);
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
        ASSERT_EQ(table->indexWidget(cell), editor);
        EXPECT_EQ(editor->text(), "nine");
        EXPECT_EQ(window->statusBar()->currentMessage(),
                  "nine is no limit: a limit needs a current above zero with its unit (9mA, "
                  "3.5mA, 1.2A) or rcdN (rcd30 is 9 mA), or nothing for none.");
        EXPECT_EQ(column(ResultsModel::LimitColumn)[5], "3.5mA");
    }

    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("rcd30"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return table->indexWidget(cell) == nullptr; }, 5000));
    EXPECT_EQ(column(ResultsModel::LimitColumn)[5], "rcd30");
    EXPECT_EQ(column(ResultsModel::VerdictColumn)[5], "pass");
    EXPECT_EQ(window->countsText(), "6 tested, 4 passed, 2 failed, 0 without verdict");
}

// A point id chosen in the completer's list with Enter ends the edit at once: the row shows
// the point's description, location and limit, and its verdict, and the counts follow.
TEST_F(InspectionWindowTest, APointChosenInTheCompleterWithEnterFillsItsRowAtOnce) {
    ASSERT_TRUE(inspectionRegister->save(sixPointInspection()).ok());
    makeWindow(inspectionRegister->location());
    qobject_cast<QComboBox*>(window->field(Field::Site))->setCurrentIndex(0);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    live = Reading::fromMeter(400, 0x22, {QDateTime::currentDateTime(), 0});
    window->capture();
    EXPECT_EQ(window->countsText(), "1 tested, 0 passed, 0 failed, 1 without verdict; 1 without "
                                    "a point");

    QTableView* table = window->table();
    const QModelIndex cell = table->model()->index(0, ResultsModel::PointColumn);
    table->setCurrentIndex(cell);
    table->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->completer(), nullptr);
    QTest::keyClicks(editor, QStringLiteral("pat-00"));
    QAbstractItemView* list = editor->completer()->popup();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }, 5000));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return table->indexWidget(cell) == nullptr; }, 5000));
    EXPECT_EQ(column(ResultsModel::PointColumn), QStringList{"PAT-002"});
    EXPECT_EQ(column(ResultsModel::DescriptionColumn), QStringList{"Toaster"});
    EXPECT_EQ(column(ResultsModel::LocationColumn), QStringList{"Kitchen"});
    EXPECT_EQ(column(ResultsModel::LimitColumn), QStringList{"3.5mA"});
    EXPECT_EQ(column(ResultsModel::VerdictColumn), QStringList{"fail"});
    EXPECT_EQ(window->countsText(), "1 tested, 0 passed, 1 failed, 0 without verdict");
}

TEST_F(InspectionWindowTest, AKnownSiteFillsItsAddressClientAndPoints) {
    Inspection earlier = sixPointInspection();
    ASSERT_TRUE(inspectionRegister->save(earlier).ok());
    makeWindow(inspectionRegister->location());
    auto* site = qobject_cast<QComboBox*>(window->field(Field::Site));
    ASSERT_EQ(site->count(), 1);
    // Nothing is chosen until the user chooses.
    EXPECT_EQ(site->currentText(), "");
    EXPECT_EQ(qobject_cast<QLineEdit*>(window->field(Field::Address))->text(), "");
    EXPECT_FALSE(window->isModified());
    site->setCurrentIndex(0);
    EXPECT_EQ(qobject_cast<QLineEdit*>(window->field(Field::Address))->text(),
              "1 Mill Lane, Northtown");
    EXPECT_EQ(qobject_cast<QLineEdit*>(window->field(Field::Client))->text(), "North Ltd");
    EXPECT_EQ(window->pointCompletions(),
              (QStringList{"DB1-C1", "DB1-C2", "DB1-C3", "PAT-001", "PAT-002", "PAT-003"}));

    // A capture put on a known point takes its description, location and limit.
    live = Reading::fromMeter(40, 0x22, {QDateTime::currentDateTime(), 0});
    window->capture();
    ASSERT_TRUE(edit(0, ResultsModel::PointColumn, QStringLiteral("PAT-002")));
    EXPECT_EQ(column(ResultsModel::DescriptionColumn), QStringList{"Toaster"});
    EXPECT_EQ(column(ResultsModel::LocationColumn), QStringList{"Kitchen"});
    EXPECT_EQ(column(ResultsModel::LimitColumn), QStringList{"3.5mA"});
    EXPECT_EQ(column(ResultsModel::VerdictColumn), QStringList{"pass"});
}

TEST_F(InspectionWindowTest, ABadPlanIsOneMessageListingItsBadLinesAndLoadsNothing) {
    QByteArray bad = "point,description,limit\r\nA,a,rcd30\r\nB,b,nine\r\nC\x1b[2J,c,\r\n";
    for (int line = 5; line <= 30; ++line)
        bad += "P" + QByteArray::number(line) + ",p,nine\r\n";
    QFile file(planPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bad);
    file.close();
    dialogs.fileToOpen = planPath;
    window->loadPlan();
    ASSERT_EQ(dialogs.errors.size(), 1);
    const QStringList lines = dialogs.errors[0].split(u'\n');
    ASSERT_EQ(lines.size(), 22) << dialogs.errors[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("line 3: the limit \"nine\"")) << lines[1].toStdString();
    EXPECT_EQ(lines[2],
              "line 4: the point id holds the control character U+001B, and may hold none");
    EXPECT_TRUE(lines[20].startsWith("line 22: the limit \"nine\"")) << lines[20].toStdString();
    EXPECT_EQ(lines[21], "and 8 more bad lines");
    EXPECT_EQ(window->countsText(), "0 tested, 0 passed, 0 failed, 0 without verdict");
}

// A control character is refused where it is typed, naming the field: in a cell at once, in
// the header when the inspection is saved. A note keeps its tabs and line ends.
TEST_F(InspectionWindowTest, ControlCharactersAreRefusedWhereTheyAreTyped) {
    fillRound();
    auto* model = window->findChild<ResultsModel*>();
    ASSERT_NE(model, nullptr);
    QSignalSpy refused(model, &ResultsModel::editRefused);
    struct Case {
        int column;
        QString text;
        QString refusal; // empty when the text is taken
        QString shown;   // the cell afterwards
    };
    const QString none = QStringLiteral(", and may hold none.");
    const QString allButTabAndLineEnds = QStringLiteral(", and may hold none but tab, CR and LF.");
    const Case cases[] = {
        {ResultsModel::PointColumn, "DB1\x1b[2J",
         "The point id holds the control character U+001B" + none, "DB1-C1"},
        {ResultsModel::PointColumn, QStringLiteral("DB1-C9") + QChar(0),
         "The point id holds the control character U+0000" + none, "DB1-C1"},
        {ResultsModel::DescriptionColumn,
         QStringLiteral("Sockets") + QChar(0x9b) + QStringLiteral("2J"),
         "The description holds the control character U+009B" + allButTabAndLineEnds,
         "Sockets kitchen"},
        {ResultsModel::LocationColumn, "Ground\x7f",
         "The location holds the control character U+007F" + allButTabAndLineEnds, "Ground floor"},
        {ResultsModel::NoteColumn, "beep\a",
         "The note holds the control character U+0007" + allButTabAndLineEnds, ""},
        {ResultsModel::NoteColumn, "tab\tand\r\nline", "", "tab\tand\r\nline"},
        {ResultsModel::PointColumn, " DB1-C9\t", "", "DB1-C9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(edit(0, c.column, c.text), c.refusal.isEmpty());
        EXPECT_EQ(column(c.column).value(0), c.shown);
        EXPECT_EQ(refused.isEmpty() ? QString() : refused.takeFirst().value(0).toString(),
                  c.refusal);
    }

    struct HeaderCase {
        std::function<void()> type;
        const char* refusal;
    };
    const HeaderCase headerCases[] = {
        {[&] { setSite(QStringLiteral("North\x1b[2J")); },
         "The site name holds the control character U+001B, and may hold none."},
        {[&] { setText(Field::Inspector, QStringLiteral("J.\tSmith")); },
         "The inspector holds the control character U+0009, and may hold none."},
    };
    for (const HeaderCase& c : headerCases) {
        SCOPED_TRACE(c.refusal);
        fillRound();
        c.type();
        dialogs.errors.clear();
        EXPECT_FALSE(window->save());
        EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("Save: ") + c.refusal});
        EXPECT_FALSE(window->isReadOnly());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("register.sqlite"))));
}

TEST_F(InspectionWindowTest, AFailedSaveKeepsEverythingTyped) {
    struct Case {
        const char* name;
        // The register's file; empty when the case cannot run here.
        std::function<QString()> location;
        // What then goes wrong, once the window has opened the register.
        std::function<void(const QString&)> spoil;
        const char* reason;
    };
    SmallDisk disk;
    const Case cases[] = {
        {"a folder that cannot be made",
         [&] {
             QFile file(dir.filePath(QStringLiteral("plain")));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return dir.filePath(QStringLiteral("plain/register.sqlite"));
         },
         [](const QString&) {}, "cannot be made"},
        {"a failure inside the transaction",
         [&] {
             const QString location = dir.filePath(QStringLiteral("trigger.sqlite"));
             EXPECT_TRUE(InspectionRegister(location).save(sixPointInspection()).ok());
             return location;
         },
         [](const QString& location) {
             {
                 QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "t");
                 db.setDatabaseName(location);
                 EXPECT_TRUE(db.open());
                 QSqlQuery(db).exec(QStringLiteral(
                     "CREATE TRIGGER refuse AFTER INSERT ON results WHEN NEW.position = 5 "
                     "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
                 db.close();
             }
             QSqlDatabase::removeDatabase(QStringLiteral("t"));
         },
         "injected"},
        {"a full disk",
         [&]() -> QString {
             if (!SmallDisk::runningAsRoot() || !disk.mount(1024 * 1024).isEmpty())
                 return {};
             const QString location = disk.filePath(QStringLiteral("register.sqlite"));
             EXPECT_TRUE(InspectionRegister(location).save(sixPointInspection()).ok());
             return location;
         },
         [&](const QString&) { EXPECT_EQ(disk.leaveFree(0), ""); }, "the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString location = c.location();
        if (location.isEmpty())
            continue;
        makeWindow(location);
        c.spoil(location);
        dialogs.errors.clear();
        fillRound();
        setText(Field::Note, QStringLiteral("typed by hand"));
        const Inspection before = window->inspection();
        EXPECT_FALSE(window->save());
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].contains(QLatin1String(c.reason)))
            << dialogs.errors[0].toStdString();
        EXPECT_FALSE(window->isReadOnly());
        EXPECT_TRUE(window->isModified());
        EXPECT_EQ(window->inspection(), before);
        EXPECT_TRUE(window->statusText().startsWith("Not saved"));
    }
}

TEST_F(InspectionWindowTest, ClosingWithChangesNotSavedAsksFirst) {
    window->show();
    // Nothing changed: no question.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(dialogs.unsavedQuestions.isEmpty());

    window->show();
    fillRound();
    dialogs.unsavedAnswer = UnsavedChanges::Cancel;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.unsavedQuestions.size(), 1);

    dialogs.unsavedAnswer = UnsavedChanges::Save;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(inspectionRegister->inspection(1).ok());

    window->show();
    window->action(Action::EditCopy)->trigger();
    dialogs.unsavedAnswer = UnsavedChanges::Discard;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(inspectionRegister->inspection(2).ok());
}

TEST_F(InspectionWindowTest, ReportExportAndPrintGoThroughTheSaveDialogAndTheCarefulWriter) {
    fillRound();
    ASSERT_TRUE(window->save());

    // The report: the name given gets the type's suffix, an existing file is asked about.
    const QString report = dir.filePath(QStringLiteral("round"));
    QFile(report + ".pdf").open(QIODevice::WriteOnly);
    dialogs.fileToChoose = report;
    window->action(Action::Report)->trigger();
    EXPECT_EQ(dialogs.offeredFilters, QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(dialogs.replaceQuestions, QStringList{report + ".pdf"});
    const QString text = pdfText(report + ".pdf");
    EXPECT_TRUE(text.contains("6 tested, 3 passed, 3 failed, 0 without verdict"));
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("PASS|FAIL"))), 6);
    EXPECT_EQ(pdfTitle(report + ".pdf"), QStringLiteral("Inspection 1, Plant North, %1")
                                             .arg(QDate::currentDate().toString(Qt::ISODate)));

    // Refusing to replace writes nothing.
    dialogs.replaceAnswer = false;
    const QByteArray before = readIfAny(report + ".pdf");
    window->saveReport();
    EXPECT_EQ(readIfAny(report + ".pdf"), before);
    dialogs.replaceAnswer = true;

    const QString csv = dir.filePath(QStringLiteral("round.csv"));
    dialogs.fileToChoose = csv;
    window->action(Action::ExportCsv)->trigger();
    EXPECT_EQ(readIfAny(csv), resultsCsv(window->inspection()));
    EXPECT_TRUE(readIfAny(csv).startsWith(
        "point,description,location,source,record,time,reading,unit,mode,amperes,limit_a,"
        "verdict,note\r\nDB1-C1,Sockets kitchen,Ground floor,record,1,,2.00,mA,AC,0.002,0.009,"
        "pass,\r\n"));

    dialogs.pdfToPrint = dir.filePath(QStringLiteral("printed.pdf"));
    window->action(Action::Print)->trigger();
    EXPECT_EQ(dialogs.printerDialogs, 1);
    EXPECT_EQ(pdfText(dialogs.pdfToPrint).count(QRegularExpression(QStringLiteral("PASS|FAIL"))),
              6);

    // A file that cannot be written is told, and the window goes on.
    dialogs.fileToChoose = dir.filePath(QStringLiteral("missing/folder/round.csv"));
    window->exportCsv();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith("Export CSV: The results could not be saved"));
}

// The Due tab lists what the register says is due, marks the overdue and failed points, and a
// double click starts a new inspection of the site with its due points as the plan.
TEST_F(InspectionWindowTest, TheDueTabStartsAnInspectionOfTheDuePoints) {
    const QDate today = QDate::currentDate();
    const auto result = [](const char* point, int value) {
        InspectionResult r;
        r.pointId = QString::fromLatin1(point);
        r.recordNumber = 1;
        r.reading = Reading::fromMeter(value, 0x22, {});
        r.limit = QStringLiteral("rcd30");
        return r;
    };
    Inspection first;
    first.site = {QStringLiteral("Plant North"), QStringLiteral("1 Mill Lane"), {}};
    first.date = today.addYears(-1).addDays(-10);
    first.points = {{"A", "Sockets", "Board 1", "rcd30", 12},
                    {"B", "Lights", "Board 1", "rcd30", 24},
                    {"C", "Heater", "Board 2", "rcd30", 12}};
    first.results = {result("A", 200), result("B", 300), result("C", 950)};
    ASSERT_TRUE(inspectionRegister->save(first).ok());
    Inspection south = first;
    south.site = {QStringLiteral("Plant South"), {}, {}};
    south.points = {{"X", "Pump", "Shed", "rcd30", 12}};
    south.results = {};
    ASSERT_TRUE(inspectionRegister->save(south).ok());

    window->tabs()->setCurrentWidget(window->dueTable());
    const QString overdue = first.date.addMonths(12).toString(Qt::ISODate);
    const QString now = today.toString(Qt::ISODate);
    EXPECT_EQ(window->dueRows(), (QStringList{"Plant North A " + overdue + " overdue !",
                                              "Plant North C " + overdue + " failed !",
                                              "Plant South X " + now + " due"}));

    // A double click on C: a new inspection of Plant North planned on A and C, once the
    // inspector typed so far may be left.
    setText(Field::Inspector, QStringLiteral("J. Smith"));
    dialogs.unsavedAnswer = UnsavedChanges::Discard;
    Q_EMIT window->dueTable()->cellDoubleClicked(1, 0);
    EXPECT_EQ(dialogs.unsavedQuestions.size(), 1);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    const Inspection planned = window->inspection();
    EXPECT_EQ(planned.site.name, "Plant North");
    EXPECT_EQ(planned.site.address, "1 Mill Lane");
    EXPECT_EQ(planned.inspector, "J. Smith");
    EXPECT_EQ(planned.plan, (QStringList{"A", "C"}));
    EXPECT_TRUE(planned.results.isEmpty());
    EXPECT_FALSE(window->isReadOnly());
    EXPECT_TRUE(window->countsText().contains("2 points not tested"))
        << window->countsText().toStdString();

    // Each point's history, oldest first, through the dialogs.
    window->showHistory(QStringLiteral("C"));
    ASSERT_EQ(dialogs.notices.size(), 1);
    EXPECT_EQ(dialogs.notices[0], "History of C: C at Plant North, the oldest first:\n" +
                                      first.date.toString(Qt::ISODate) +
                                      "  inspection 1  9.50 mA AC  fail  ");
}

// The Due tab's double click plans the due points in the order the site's points were first
// planned or imported in, not in the order of their ids.
TEST_F(InspectionWindowTest, TheDueTabPlansTheDuePointsInTheSitesOrder) {
    const PlanRead imported = readPlan("point,description,limit\r\nC9,Nine,rcd30\r\n"
                                       "C10,Ten,rcd30\r\nC2,Two,rcd30\r\n");
    ASSERT_TRUE(inspectionRegister
                    ->importPoints(QStringLiteral("Plant North"), imported.points, imported.columns)
                    .ok());
    window->tabs()->setCurrentWidget(window->dueTable());
    ASSERT_EQ(window->dueTable()->rowCount(), 3);
    Q_EMIT window->dueTable()->cellDoubleClicked(0, 0);
    EXPECT_EQ(window->inspection().plan, (QStringList{"C9", "C10", "C2"}));
}

// A register on a file system mounted read-only opens and shows its inspections; saving a copy
// says plainly that the register is read-only.
TEST_F(InspectionWindowTest, ARegisterOnAReadOnlyDiskOpensAndASaveSaysItIsReadOnly) {
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk disk;
    ASSERT_EQ(disk.mount(4 * 1024 * 1024), "");
    const QString location = disk.filePath(QStringLiteral("register.sqlite"));
    ASSERT_TRUE(InspectionRegister(location).save(sixPointInspection()).ok());
    ASSERT_EQ(disk.remountReadOnly(), "");
    makeWindow(location);

    dialogs.itemToChoose = 0;
    window->openInspection();
    EXPECT_EQ(dialogs.errors, QStringList());
    ASSERT_EQ(dialogs.offeredItems.size(), 1);
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_EQ(column(ResultsModel::VerdictColumn),
              (QStringList{"pass", "pass", "fail", "fail", "pass", "fail"}));

    window->action(Action::EditCopy)->trigger();
    EXPECT_FALSE(window->save());
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("The register %1 is read-only: it is on "
                                                          "a read-only file system.")
                                               .arg(location)))
        << dialogs.errors[0].toStdString();
    EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("register.sqlite")});
}

// A point's retest interval, set in the window: only a whole number of months that a plan may
// give is taken, it lands in the register and moves the point's due date, and saving an
// inspection that names the point afterwards keeps it.
TEST_F(InspectionWindowTest, ARetestIntervalSetInTheWindowMovesItsDueDate) {
    const QDate today = QDate::currentDate();
    Inspection first;
    first.site = {QStringLiteral("Plant North"), {}, {}};
    first.date = today.addMonths(-6);
    first.points = {{"A", "Sockets", "Board 1", "rcd30", 12},
                    {"B", "Lights", "Board 1", "rcd30", 12}};
    InspectionResult passed;
    passed.pointId = QStringLiteral("A");
    passed.recordNumber = 1;
    passed.reading = Reading::fromMeter(200, 0x22, {});
    passed.limit = QStringLiteral("rcd30");
    first.results = {passed};
    ASSERT_TRUE(inspectionRegister->save(first).ok());
    const auto monthsOf = [&](const char* point) {
        const QList<TestPoint> points = *inspectionRegister->points(QStringLiteral("Plant North"));
        for (const TestPoint& p : points) {
            if (p.id == QLatin1String(point))
                return p.retestMonths;
        }
        return 0;
    };
    window->tabs()->setCurrentWidget(window->dueTable());
    const QString now = today.toString(Qt::ISODate);
    EXPECT_EQ(window->dueRows(), QStringList{"Plant North B " + now + " due"});

    struct Case {
        std::optional<QString> answer; // nothing: the user cancels
        int months;                    // in the register afterwards
        bool refused;
    };
    const Case cases[] = {
        {std::nullopt, 12, false},           {QStringLiteral("0"), 12, true},
        {QStringLiteral("601"), 12, true},   {QStringLiteral("6.5"), 12, true},
        {QStringLiteral("six"), 12, true},   {QStringLiteral(""), 12, true},
        {QStringLiteral("-6"), 12, true},    {QStringLiteral(" 6 "), 6, false},
        {QStringLiteral("600"), 600, false}, {QStringLiteral("1"), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("(cancelled)")).toStdString());
        dialogs.errors.clear();
        dialogs.textToGive = c.answer;
        window->setRetestInterval(QStringLiteral("Plant North"), QStringLiteral("A"));
        EXPECT_EQ(monthsOf("A"), c.months);
        EXPECT_EQ(monthsOf("B"), 12);
        ASSERT_EQ(dialogs.errors.size(), c.refused ? 1 : 0);
        if (c.refused) {
            EXPECT_TRUE(dialogs.errors[0].contains("is not a whole number of months from 1 to 600"))
                << dialogs.errors[0].toStdString();
        }
    }
    // One month after a test six months ago: A is overdue, and the Due tab says so.
    const QString overdue = first.date.addMonths(1).toString(Qt::ISODate);
    EXPECT_EQ(window->dueRows(), (QStringList{"Plant North A " + overdue + " overdue !",
                                              "Plant North B " + now + " due"}));
    // A point the register does not have is told, and nothing is written.
    dialogs.textToGive = QStringLiteral("24");
    window->setRetestInterval(QStringLiteral("Plant North"), QStringLiteral("Z"));
    EXPECT_EQ(dialogs.errors, QStringList{"Retest interval of Z: The register has no point Z at "
                                          "Plant North."});
    EXPECT_EQ(inspectionRegister->points(QStringLiteral("Plant North")).value().size(), 2);

    // A new inspection names A; its interval, set while the inspection is open, is not
    // given back by the save.
    setSite(QStringLiteral("Plant North"));
    live = Reading::fromMeter(150, 0x22, {QDateTime::currentDateTime(), 0});
    window->capture();
    ASSERT_TRUE(edit(0, ResultsModel::PointColumn, QStringLiteral("A")));
    dialogs.textToGive = QStringLiteral("3");
    window->setRetestInterval(QStringLiteral("Plant North"), QStringLiteral("A"));
    EXPECT_EQ(monthsOf("A"), 3);
    ASSERT_TRUE(window->save()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(monthsOf("A"), 3);
    // A was just tested: due in three months.
    EXPECT_EQ(window->dueRows(), QStringList{"Plant North B " + now + " due"});

    // A point only the open inspection knows takes its interval into the register on save.
    makeWindow(inspectionRegister->location());
    dialogs.fileToOpen = planPath;
    window->loadPlan();
    setSite(QStringLiteral("Plant East"));
    dialogs.errors.clear();
    dialogs.textToGive = QStringLiteral("24");
    window->setRetestInterval(QStringLiteral("Plant East"), QStringLiteral("PAT-002"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_TRUE(inspectionRegister->points(QStringLiteral("Plant East")).value().isEmpty());
    EXPECT_EQ(findPoint(window->inspection(), QStringLiteral("PAT-002"))->retestMonths, 24);
    ASSERT_TRUE(window->save()) << dialogs.errors.join(u'\n').toStdString();
    const QList<TestPoint> east = *inspectionRegister->points(QStringLiteral("Plant East"));
    ASSERT_EQ(east.size(), 6);
    for (const TestPoint& point : east)
        EXPECT_EQ(point.retestMonths, point.id == "PAT-002" ? 24 : 12) << point.id.toStdString();
}

// A plan without location or interval columns, loaded before or after the site is named,
// keeps the location and interval the register holds for its points, and saving keeps them.
TEST_F(InspectionWindowTest, APlanWithoutColumnsKeepsTheLocationAndIntervalTheSiteHas) {
    for (const bool siteFirst : {true, false}) {
        SCOPED_TRACE(siteFirst ? "the site named first" : "the plan loaded first");
        const QString location = dir.filePath(siteFirst ? "first.sqlite" : "second.sqlite");
        makeWindow(location);
        Inspection earlier;
        earlier.site = {QStringLiteral("Plant North"), {}, {}};
        earlier.date = QDate::currentDate().addMonths(-1);
        earlier.points = {{"A", "Sockets", "Plant room", "rcd30", 6}};
        ASSERT_TRUE(inspectionRegister->save(earlier).ok());
        makeWindow(location);
        writeAll(planPath, "point,description,limit\r\nA,Sockets east,rcd30\r\nB,Lights,\r\n");
        dialogs.fileToOpen = planPath;
        if (siteFirst)
            setSite(QStringLiteral("Plant North"));
        window->loadPlan();
        if (!siteFirst)
            setSite(QStringLiteral("Plant North"));
        live = Reading::fromMeter(150, 0x22, {QDateTime::currentDateTime(), 0});
        window->capture();
        EXPECT_EQ(column(ResultsModel::LocationColumn), QStringList{"Plant room"});
        ASSERT_TRUE(window->save()) << dialogs.errors.join(u'\n').toStdString();
        EXPECT_EQ(*inspectionRegister->points(QStringLiteral("Plant North")),
                  (QList<TestPoint>{{"A", "Sockets east", "Plant room", "rcd30", 6},
                                    {"B", "Lights", "", "", 12}}));
    }
}

// Export points… writes exactly what galvora --export-points writes for the same register.
TEST_F(InspectionWindowTest, ExportPointsWritesWhatTheCommandLineWrites) {
    // No site, or one the register does not have: told, and nothing is asked or written.
    window->exportPoints();
    setSite(QStringLiteral("Plant North"));
    window->exportPoints();
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(dialogs.errors[1].startsWith("Export points: The register has no site Plant "
                                             "North yet"))
        << dialogs.errors[1].toStdString();
    EXPECT_TRUE(dialogs.suggestedNames.isEmpty());

    fillRound();
    ASSERT_TRUE(window->save());
    dialogs.textToGive = QStringLiteral("36");
    window->setRetestInterval(QStringLiteral("Plant North"), QStringLiteral("DB1-C2"));

    const QString exported = dir.filePath(QStringLiteral("points"));
    dialogs.fileToChoose = exported;
    window->action(Action::ExportPoints)->trigger();
    EXPECT_TRUE(dialogs.suggestedNames.constLast().endsWith("/galvora-points-Plant-North.csv"))
        << dialogs.suggestedNames.constLast().toStdString();
    const QByteArray bytes = readIfAny(exported + ".csv");
    EXPECT_TRUE(bytes.contains("\r\nDB1-C2,Sockets hall,Ground floor,rcd30,36\r\n"))
        << bytes.toStdString();

    ProgramRun galvora;
    ASSERT_TRUE(galvora.start(
        QStringLiteral(GALVORA_BINARY),
        {"--export-points", "--site", "Plant North", "--register", inspectionRegister->location()},
        ProgramRun::environmentWithout({"QT_QPA_PLATFORM", "DISPLAY"})));
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(bytes, galvora.output());

    // A file that cannot be written is told, and the window goes on.
    dialogs.fileToChoose = dir.filePath(QStringLiteral("missing/folder/points.csv"));
    window->exportPoints();
    EXPECT_TRUE(dialogs.errors.constLast().startsWith(
        "Export points: The points of Plant North could not be saved"))
        << dialogs.errors.constLast().toStdString();
}

} // namespace
