/*
 * Finds a question's title and answer texts by template id in a constant table and passes them to
 * the base dialog.
 */
#include "preview/shell/controls/CleanDBMsgDlg.h"

#include <stdexcept>
#include <string>

namespace {

struct QuestionTemplate {
    int id;
    const char16_t* title;
    // "&&" shows as one "&" on a button.
    const char16_t* yesText;
    const char16_t* noText;
};

constexpr QuestionTemplate kTemplates[] = {
    {CleanDBMsgDlg::BACKUP_CLEAN_DB_ID, u"Backup & Clean Database", u"Backup && Clean", u"Clean Only"},
};

// The reference points into the constant table and stays valid. The lookup runs while the base
// class's arguments are built, so an unknown id throws before the dialog exists.
const QuestionTemplate& templateOf(int id)
{
    for (const QuestionTemplate& t : kTemplates)
        if (t.id == id)
            return t;
    throw std::invalid_argument("No question dialog template " + std::to_string(id));
}

} // namespace

CleanDBMsgDlg::CleanDBMsgDlg(int templateId, QWidget* parent)
    : CVLYesNoCancelDlg(parent, QString::fromUtf16(templateOf(templateId).title),
                        QString::fromUtf16(templateOf(templateId).yesText),
                        QString::fromUtf16(templateOf(templateId).noText))
{
    setObjectName(QString::number(templateId));
}
