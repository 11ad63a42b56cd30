<?php
// make install: the module into PHP's extension folder, its ini file where phpenmod finds it,
// and a PHP that loads the module by name from there.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;

final class InstallTest extends TestCase
{
    public function testInstallPutsTheModuleAndItsIniWherePhpLooks(): void
    {
        $build = getenv('VORLANTH_BUILD_DIR');
        $this->assertNotFalse($build, 'VORLANTH_BUILD_DIR must name the build folder');
        $stage = Env::scratchDir();
        [$status, $out, $err] = run([Env::tool('cmake'), '--install', $build], null,
                                    ['DESTDIR' => $stage, 'PATH' => getenv('PATH')]);
        $this->assertSame(0, $status, $out . $err);

        $extensionDir = $stage . trim((string) shell_exec('php-config --extension-dir'));
        $this->assertFileExists("$extensionDir/vorlanth.so");
        $ini = $stage . '/etc/php/' . PHP_MAJOR_VERSION . '.' . PHP_MINOR_VERSION
            . '/mods-available/vorlanth.ini';
        $this->assertFileExists($ini);
        $this->assertMatchesRegularExpression('~^; priority=\d+$~m', file_get_contents($ini));
        $this->assertMatchesRegularExpression('~^extension=vorlanth\.so$~m', file_get_contents($ini));

        [$status, $out] = run([PHP_BINARY, '-n', '-d', "extension_dir=$extensionDir",
                               '-d', 'extension=vorlanth', '--ri', 'vorlanth']);
        $this->assertSame(0, $status);
        $this->assertStringContainsString('vorlanth support => enabled', $out);
    }
}
