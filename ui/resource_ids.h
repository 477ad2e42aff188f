/* Resource and control ids of the window program, shared by the code and paktool.rc. */
#pragma once

#define IDD_MAIN_WINDOW 101
#define IDI_PAKTOOL 102
#define IDD_INPUT 103

#define IDC_LOG 1000
#define IDC_RUN 1002
#define IDC_EXIT 1003
#define IDC_SHOW_HELP 1004
#define IDC_PASSWORD 1005
#define IDC_MODE_PACK 1007
#define IDC_MODE_UNPACK 1008
#define IDC_INPUT_PATH 1009
#define IDC_OUTPUT_PATH 1010
#define IDC_BROWSE_INPUT 1011
#define IDC_BROWSE_OUTPUT 1012
#define IDC_NO_COMPRESS 1013
#define IDC_PROGRESS 1014
#define IDC_INPUT_VALUE 1015
#define IDC_INPUT_PROMPT 1019
