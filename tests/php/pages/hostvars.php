<?php
// What the host objects tell MakeZip about the running script: its folder (Server.MapPath)
// and its file name (Request.ServerVariables), one per line.
$zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
header('Content-Type: text/plain');
echo $zip->CurrentDir, "\n", $zip->ScriptName, "\n";
