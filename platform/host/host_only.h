// Host headers are for the host library, the programs' start-up and the tests: a target reaches
// them only by linking vpc_host (or vpc_host_process), whose link defines VPC_HOST_LINKED.
#pragma once
#ifndef VPC_HOST_LINKED
#error "platform/host/ is only for the host library, the mains, the archiver start-up and the tests: link vpc_host"
#endif
