/*
 * Names operation results: zero is success and the failures listed are all negative, with distinct
 * values so a caller can tell them apart.
 */
#pragma once

// Status codes shared by every operation.
enum Status : int {
    StatusOk = 0,
    StatusFailed = -1,
    StatusConfigFinishRefused = -3997,
    StatusConfigStartRefused = -3998,
    StatusSoapBadReply = -3999,
    StatusHttpFailed = -4000,
    StatusWrongAdminPassword = -6995,
    StatusInvalidWifiPassword = -6996,
    StatusWlanProfileNotFound = -6997,
    StatusNoWlanInterface = -6998,
    StatusWlanServiceInactive = -6999,
    StatusWlanRadioOff = -7000,
};
