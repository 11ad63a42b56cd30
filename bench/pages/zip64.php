<?php
// Streams an archive of ?file= built on disk through ?temp=, and logs how it ended, when, the
// scratch files left and the worker's peak resident memory.
ignore_user_abort(true);
$zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
$zip->ZipAdd($_GET['file']);
$zip->TempFileName = $_GET['temp'];
try {
    $zip->StreamZip('big.zip');
    $how = 'finished';
} catch (Vorlanth\AutomationException $e) {
    $how = $e->getMessage();
}
preg_match('/VmHWM:\s+(\d+)/', file_get_contents('/proc/self/status'), $peak);
$left = glob($_GET['temp'] . '*');
error_log(sprintf('zip64: %s at %.3f; scratch files left: %d; peak RSS %d KB', $how,
                  microtime(true), count($left), $peak[1]));
