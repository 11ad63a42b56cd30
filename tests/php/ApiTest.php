<?php
// The extension's API: creation by programmatic identifier, late-bound calls, property
// assignment, and the rules of the Vorlanth\Dispatch class.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use Vorlanth\AutomationException;
use Vorlanth\Dispatch;

use function Vorlanth\CreateObject;
use function Vorlanth\PropertyPut;

final class ApiTest extends TestCase
{
    public static function progIds(): array
    {
        return [['Vorlanth.MakeZip', 'ZipFileCount'], ['vorlanth.makezip', 'ZipFileCount'],
                ['VORLANTH.OPENZIP', 'Count'], ['Vorlanth.OpenZip', 'Count']];
    }

    /** @dataProvider progIds */
    public function testCreateObjectMakesANewObjectForEveryCall(string $progId, string $member): void
    {
        $first = CreateObject($progId);
        $second = CreateObject($progId);

        $this->assertInstanceOf(Dispatch::class, $first);
        $this->assertNotSame($first, $second);
        $this->assertSame(0, $first->$member);
    }

    public function testAnUnknownProgIdThrows(): void
    {
        foreach (['Vorlanth.FileList', 'Vorlanth', '', 'Scripting.FileSystemObject'] as $progId) {
            try {
                CreateObject($progId);
                $this->fail("$progId was created");
            } catch (AutomationException $e) {
                $this->assertSame(-2147221005, $e->getCode());  // CO_E_CLASSSTRING
                $this->assertSame("Invalid class string: $progId", $e->getMessage());
                $this->assertSame('Vorlanth', $e->getSource());
            }
        }
    }

    public function testMembersAreCalledReadAndAssignedByNameInAnyLetterCase(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');

        $this->assertSame(0, $zip->zipadd('a.txt'));
        $this->assertSame(1, $zip->ZIPADD('b.txt'));
        $this->assertSame(2, $zip->zipfilecount);
        $this->assertSame('b.txt', $zip->ZipFile(1));  // a property read with an argument
        $zip->keeppathinfo = true;
        $this->assertTrue($zip->KeepPathInfo);
        $zip->TempFileName .= 'scratch';  // read, then assign
        $zip->TempFileName .= '.tmp';
        $this->assertSame('scratch.tmp', $zip->tempfilename);
        $this->assertNull($zip->ZipClear());
        $this->assertSame(0, $zip->ZipFileCount);
    }

    public function testPropertyPutAssignsAPropertyThatTakesArguments(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->ZipAdd('old.txt');
        $zip->AltNameAdd('old name');

        PropertyPut($zip, 'ZipFile', 0, 'new.txt');
        PropertyPut($zip, 'altname', '0', 'new name');  // "0" converts to the index
        PropertyPut($zip, 'DiskSize', 200);  // no index: a plain assignment

        $this->assertSame('new.txt', $zip->ZipFile(0));
        $this->assertSame('new name', $zip->AltName(0));
        $this->assertSame(200, $zip->DiskSize);
    }

    public function testPropertyPutNeedsAValue(): void
    {
        $this->expectException(\ArgumentCountError::class);
        PropertyPut(CreateObject('Vorlanth.MakeZip'), 'DiskSize');
    }

    public function testObjectsAreIndependent(): void
    {
        $a = CreateObject('Vorlanth.MakeZip');
        $b = CreateObject('Vorlanth.MakeZip');
        $a->DiskSize = 300;
        $a->ZipAdd('x');

        $this->assertSame(1024, $b->DiskSize);
        $this->assertSame(0, $b->ZipFileCount);
    }

    public function testDispatchIsNotConstructedClonedOrSerializedByScripts(): void
    {
        $class = new \ReflectionClass(Dispatch::class);
        $this->assertTrue($class->isFinal());

        $zip = CreateObject('Vorlanth.MakeZip');
        $refusals = [
            fn () => new Dispatch(),
            fn () => clone $zip,
            fn () => serialize($zip),
            fn () => $zip->Dynamic = 1,
        ];
        foreach ($refusals as $i => $refusal) {
            try {
                $refusal();
                $this->fail("refusal $i did not happen");
            } catch (\Throwable $e) {
                $this->assertNotInstanceOf(\PHPUnit\Framework\AssertionFailedError::class, $e);
            }
        }
    }

    public function testObjectsAreFreedWhenTheLastReferenceGoes(): void
    {
        $before = self::liveObjects();
        $zip = CreateObject('Vorlanth.MakeZip');
        $copy = $zip;
        $this->assertSame($before + 1, self::liveObjects());
        unset($zip);
        $this->assertSame($before + 1, self::liveObjects());
        unset($copy);
        $this->assertSame($before, self::liveObjects());
    }

    // The count phpinfo() reports for the process.
    private static function liveObjects(): int
    {
        ob_start();
        phpinfo(INFO_MODULES);
        $info = ob_get_clean();
        preg_match('~Vorlanth\\\\Dispatch objects alive => (\d+)~', $info, $m);
        return (int) $m[1];
    }

    public function testReflectionShowsTheApi(): void
    {
        [$status, $out] = run([PHP_BINARY, '-n', '-d', 'extension=' . Env::extension(),
                               '--re', 'vorlanth']);

        $this->assertSame(0, $status);
        foreach (['Function [ <internal:vorlanth> function Vorlanth\CreateObject ]',
                  'Parameter #0 [ <required> string $progId ]',
                  '- Return [ Vorlanth\Dispatch ]',
                  'function Vorlanth\PropertyPut',
                  'Parameter #2 [ <required> mixed ...$arguments ]',
                  'function Vorlanth\DateToTimestamp',
                  'final class Vorlanth\Dispatch implements IteratorAggregate',
                  'Method [ <internal:vorlanth> public method __call ]',
                  'Class [ <internal:vorlanth> class Vorlanth\AutomationException extends Exception',
                  'Method [ <internal:vorlanth> final public method getSource ]'] as $line) {
            $this->assertStringContainsString($line, $out);
        }
    }

    public function testTheStubFileIsTheOneTheAutomationTablesGive(): void
    {
        $generator = getenv('VORLANTH_STUBGEN');
        $this->assertNotFalse($generator, 'VORLANTH_STUBGEN must name vorlanth_php_stubgen');
        [$status, $generated] = run([$generator]);
        $this->assertSame(0, $status);
        $stub = Env::sourceDir() . '/bindings/php/vorlanth.stub.php';
        $this->assertSame($generated, file_get_contents($stub),
            'bindings/php/vorlanth.stub.php is out of date: run make stub');
        [$status, $out] = run([PHP_BINARY, '-n', '-l', $stub]);
        $this->assertSame(0, $status, $out);
    }
}
