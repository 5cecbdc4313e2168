#include "link/comm_control.h"
#include "link/port_map.h"
#include "ui/form1.h"

void Form1::ScanPorts() {
    MSComm1->setPortOpen(false);
    ports_->refresh();

    // A port is usable when it opens, whatever is connected to it. A port that fails to
    // open, held by another program or missing, is simply left out.
    std::array<bool, PortMap::kPortCount + 1> usable{};
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        try {
            MSComm1->setCommPort(n);
            MSComm1->setPortOpen(true);
            MSComm1->setPortOpen(false);
            usable[std::size_t(n)] = true;
        } catch (const ProgramError& error) {
            if (error.number() == ProgramError::kPermissionDenied)
                Q_EMIT portRefused(ports_->device(n));
        }
    }

    for (int i = 1; i <= PortMap::kPortCount; ++i)
        state.portList[i] = 0;
    int j = 1;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        if (usable[std::size_t(n)])
            state.portList[j++] = qint16(n);
    }
}
