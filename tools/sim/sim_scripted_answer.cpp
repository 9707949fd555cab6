/*
 * Turns the script for one record into the TxItems and the follow-up for one transmission of it. A
 * record with no script gets a default-constructed RecordScript, and script.delay is added to due
 * before anything is queued. Transmissions up to the rejection count get REJECT bytes; the next
 * one gets the final answer chosen by script.final.
 */
#include "sim_scripted_answer.h"

#include "hex_text.h"

namespace {

const char ACK = 0x06;
const char PAUSE = 0x13;
const char REJECT = 0x15;

TxItem item(Nanos due, std::string bytes, std::string event) {
    TxItem sent;
    sent.bytes = std::move(bytes);
    sent.due = due;
    sent.event = std::move(event);
    return sent;
}

// delay after the previous item's last byte left.
TxItem after_previous(Nanos delay, std::string bytes, std::string event) {
    // due is left at 0 and is set by SendQueue::next when the item reaches the front, from the
    // previous item's end plus delay.
    TxItem sent = item(0, std::move(bytes), std::move(event));
    sent.relative = true;
    sent.delay = delay;
    return sent;
}

// Turns the given item into the hang-up and replaces its event with "hangup" and the record
// number.
TxItem hangup(TxItem at, long record) {
    at.hangup = true;
    at.event = "hangup " + std::to_string(record);
    return at;
}

std::string numbered(const char* event, long record) { return std::string(event) + " " + std::to_string(record); }

}  // namespace

ScriptedAnswer scripted_answer(const SimOptions& opt, long record, long transmission, Nanos due) {
    RecordScript script;
    auto found = opt.scripts.find(record);
    if (found != opt.scripts.end()) script = found->second;
    due += script.delay;
    ScriptedAnswer answer;
    std::vector<TxItem>& items = answer.items;

    // A burst counts as one rejecting transmission on top of script.rejects: with burst 3 and
    // rejects 2, transmission 1 gets three REJECT bytes, 2 and 3 get one each, and 4 gets the
    // final answer.
    long rejections = (script.burst > 0 ? 1 : 0) + script.rejects;
    if (transmission <= rejections) {
        long count = script.burst > 0 && transmission == 1 ? script.burst : 1;
        items.push_back(item(due, std::string(static_cast<std::size_t>(count), REJECT),
                             numbered("tx-reject", record) + " " + std::to_string(count)));
        // The record number stays, so the host's resend is answered as the next transmission of
        // the same record.
        answer.then = ScriptedAnswer::Then::SameRecord;
        return answer;
    }

    const std::string pause_event = numbered("tx-pause", record);
    switch (script.final) {
    case FinalAnswer::Ack:
        items.push_back(item(due, std::string(1, ACK), numbered("tx-ack", record)));
        break;
    case FinalAnswer::DoubleAck:
        items.push_back(item(due, std::string(2, ACK), numbered("tx-double-ack", record)));
        break;
    case FinalAnswer::Ignored:
        items.push_back(item(due, script.ignored, numbered("tx-ignored", record) + " " + hex(script.ignored)));
        break;
    case FinalAnswer::IgnoredThenAck:
        // The ignored bytes and the ACK go out as one item, so with pacing the ACK follows them at
        // the byte pace with no gap.
        items.push_back(item(due, script.ignored + ACK,
                             numbered("tx-ignored-then-ack", record) + " " + hex(script.ignored)));
        break;
    case FinalAnswer::PauseAck:
        items.push_back(item(due, std::string(1, PAUSE), pause_event));
        // Because it is relative, the ACK is due opt.pause after the pause byte has left.
        items.push_back(after_previous(opt.pause, std::string(1, ACK), numbered("tx-ack", record)));
        break;
    case FinalAnswer::PauseSilent:
        items.push_back(item(due, std::string(1, PAUSE), pause_event));
        answer.then = ScriptedAnswer::Then::Silent;
        break;
    case FinalAnswer::PauseHangup:
        items.push_back(item(due, std::string(1, PAUSE), pause_event));
        items.push_back(hangup(after_previous(opt.pause, "", ""), record));  // --pause-ms after the pause left
        answer.then = ScriptedAnswer::Then::HangUp;
        break;
    // Nothing is queued, and neither this record nor any later one is answered.
    case FinalAnswer::Silent:
        answer.then = ScriptedAnswer::Then::Silent;
        break;
    case FinalAnswer::Hangup:
        items.push_back(hangup(item(due, "", ""), record));
        answer.then = ScriptedAnswer::Then::HangUp;
        break;
    }
    return answer;
}
