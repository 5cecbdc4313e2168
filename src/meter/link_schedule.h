#pragma once

#include <QtGlobal>

// When each duty of the link is next due, in nanoseconds on the link's clock.
//
// The duties fall on slots kSlot apart from the start (see timing.h). The schedule keeps the
// next deadline of the period and of the probe, and the period step at which a hold on
// polling lapses; request slots and the slot for a waiting reply follow from the slots.
// Nothing here counts: every deadline is a moment, set when its duty runs or is asked for.
class LinkSchedule {
public:
    // The first period is due one period after the start, the first probe one probe spacing
    // after it, and polling starts out as if a hold had been renewed at the start.
    explicit LinkSchedule(qint64 startNs = 0);

    // The first slot after t, t excluded.
    qint64 slotAfter(qint64 t) const;
    // Whether a waiting request may leave in the slot at t.
    bool isRequestSlot(qint64 slot) const;
    // The first request slot after t, t excluded.
    qint64 requestSlotAfter(qint64 t) const;

    qint64 periodDue() const { return periodDue_; }
    // The period of periodDue() ran; the next follows one period later.
    void periodRan() { periodDue_ += periodNs(); }

    qint64 probeDue() const { return probeDue_; }
    // A probe slot ran at `slot`; the next follows one probe spacing later.
    void probeRan(qint64 slot);
    // The link went down in the slot at `slot`: probing resumes at the next slot, yet no
    // sooner than one probe spacing after the last probe slot.
    void probingResumes(qint64 slot);

    // The hold on polling was renewed: it lapses at the third period from now.
    void renewHold() { holdLapse_ = periodDue_ + 2 * periodNs(); }
    // Whether a hold lapses in the period at `slot`.
    bool holdLapsesAt(qint64 slot) const { return slot >= holdLapse_; }

    // Moves every deadline, and the slots with them, by `byNs`.
    void shift(qint64 byNs);

    // What waits besides the deadlines kept here.
    struct Waiting {
        bool probing = false; // the link is down
        bool request = false; // a link check or reading request waits for a request slot
        bool reply = false;   // a received reply waits to be acted on
    };
    // The slot to wake for after the one at `lastSlot`.
    qint64 nextWake(qint64 lastSlot, Waiting waiting) const;

private:
    static qint64 periodNs();

    qint64 startNs_ = 0;
    qint64 periodDue_ = 0;
    qint64 probeDue_ = 0;
    qint64 holdLapse_ = 0;
};
